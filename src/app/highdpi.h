#pragma once

// Scaling on high-density screens, and room for the window on small ones. The form is laid out
// in pixels (a 292-pixel panel, 36-pixel rows) while fonts follow the screen's dots per inch;
// unscaled, a 192-dpi screen doubles the text inside an unchanged panel and clips its labels.
// With the toolkit's scaling the window is laid out at 96 dpi and drawn at the screen's own
// factor (1.25 at 120 dpi, 1.5 at 144, 2 at 192), images from their @2x variants.

#include <QList>
#include <QSize>

class QFrame;
class QObject;

/// Turns the scaling on, at the screen's exact factor; call before the application object is
/// created.
void enableHighDpiScaling();

/// The room a new top-level window has on the screen it opens on (the one under the mouse, where
/// the toolkit places a dialog): the screen's free area less an allowance for the title bar and
/// borders, which are not known before the window is shown.
QSize roomForNewWindow();

/// Draws the edges of these styled frames so that none vanishes at a fractional scale: the
/// style draws an edge as a line one pixel wide, which at 1.5 can fall between two device
/// pixels and be lost; it is filled as a rectangle one pixel wide instead, in the same colour,
/// which covers at least one device pixel wherever it falls (and exactly the same pixels at a
/// whole scale). Only where a screen has a fractional scale; the style is owned by `owner`.
void keepFrameEdgesWhole(const QList<QFrame *> &frames, QObject *owner);
