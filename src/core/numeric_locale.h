#pragma once

// The C libraries the client writes files with (libxlsxwriter, any printf) format numbers by
// the C library's LC_NUMERIC, which QApplication takes from the desktop: under ru_RU.UTF-8 a
// column width would be written "31,7109375", which Excel must repair. Called once at start,
// after the application object is made, it puts LC_NUMERIC back to "C"; what the teacher reads
// is formatted by Qt with the Russian locale and is not touched.
void keepCNumericLocale();
