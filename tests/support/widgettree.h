#pragma once

// A text picture of a window's widget tree, for tests that prove a form still builds the same
// window: every widget in child order with its class, object name, geometry, sizes, size policy,
// font, texts and style sheet, every other property its form or window set (those that differ
// from a freshly made widget of the same class), its layout with the layout's items, and the
// window's focus chain.

#include <QString>

class QWidget;

/// The tree below and including `window`, one fact per line, in a stable order.
QString widgetTree(const QWidget *window);
