#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

// The pictures of the main window's buttons and its icon, drawn in code in the 16-colour
// look of the register's classic forms.
namespace nakazy {

QPixmap tablePicture();  // 16 x 16: a small table (the picker button)
QPixmap folderPicture(); // 20 x 20: an open folder with a curved arrow (refresh)
QPixmap floppyPicture(); // 20 x 20: a floppy disk (save)
QIcon registerIcon();    // 32 x 32 and 16 x 16: a register page with a red seal

// The icon's drawing at `size` x `size`, for the program's installed icons.
QImage registerPageImage(int size);

} // namespace nakazy
