// The application's icon image: the window icon when the program set one, else a drawn one.
#pragma once

#include <QPixmap>

namespace nuvik {

QPixmap appIconImage(int size);

} // namespace nuvik
