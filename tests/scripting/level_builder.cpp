#include "tests/support/LevelBuilder.cpp"  // the level builder is compiled into this executable here
