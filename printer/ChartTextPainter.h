#pragma once
// Chart text drawn with wx: registered as the painter of target charts so
// their column numbers, row letters, information and mark letters carry
// text. Draws on images (cairo), never on a window. wx and its fonts belong
// to the main thread: a chart rendered on a worker has its text drawn by
// the main thread, whose event loop must run while the worker waits.

// Registers the painter once; later calls do nothing.
void RegisterChartTextPainter();
// True once wx drew or measured chart text off the main thread (a check).
bool ChartTextUsedOffMainThread();
