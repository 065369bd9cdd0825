#pragma once
// Whether the display can give OpenGL windows at all (an X server without
// GLX cannot); the colour-range view is left out there rather than made
// with an invalid visual.

bool IsGlDisplayAvailable();
