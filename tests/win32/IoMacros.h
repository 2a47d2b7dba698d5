// Included ahead of every file of the Windows test program: MinGW's <io.h>,
// which googletest includes, has the DOS attribute names as macros, which
// would hide the layer's own (dos::_A_SUBDIR, ...). Seen once here, it is not
// read again.
#pragma once

#include <io.h>

#undef _A_NORMAL
#undef _A_RDONLY
#undef _A_HIDDEN
#undef _A_SYSTEM
#undef _A_SUBDIR
#undef _A_ARCH
