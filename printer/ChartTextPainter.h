#pragma once
// Chart text drawn with wx: registered as the painter of target charts so
// their column numbers, row letters, information and mark letters carry
// text. Draws on images (cairo), never on a window, so charts rendered on a
// worker thread may use it.

// Registers the painter once; later calls do nothing.
void RegisterChartTextPainter();
