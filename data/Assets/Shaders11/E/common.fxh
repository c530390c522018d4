// Shader model 1.1 shares the shader model 2.0 text; the options decide the rest.
#include "..\..\Shaders20\E\common.fxh"
