// Built with -mavx2 (and without -mfma): only this file, and only JUCE-free code.
#include "SaturatorLoopsBody.h"

const SaturatorLoops SaturatorLoops::avx2 { scaledLoop, plainLoop };
