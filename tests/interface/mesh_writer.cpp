#include "support/MeshWriter.cpp"  // compiled into this executable here
