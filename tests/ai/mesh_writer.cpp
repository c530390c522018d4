#include "support/MeshWriter.cpp"  // the writer is compiled into this executable here
