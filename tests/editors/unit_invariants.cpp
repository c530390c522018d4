#include "tests/support/UnitInvariants.cpp"  // every step of every test here is watched
