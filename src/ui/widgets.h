#pragma once

// How a controller finds the widgets it works on: by their object names, which users' scripts
// rely on too. A missing name is a form that does not match its code, found at start-up.

#include <QWidget>

namespace ui {

/// The child of `window` named `name`; a form without it stops the program at start with the name.
template <class T> T *widget(const QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("The window has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

} // namespace ui
