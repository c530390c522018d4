/*
 * Defines the gaia mesh destructor, which adds no cleanup of its own.
 */
#include "Engine/graphics/GaiaMesh.h"

CGaiaMesh::~CGaiaMesh() = default;
