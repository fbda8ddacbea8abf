// Writes a drawing (lib/pdf/canvas.h) as a PDF file with libharu: A4 pages,
// the standard Helvetica faces in WinAnsi, the logo PNG embedded once.
#pragma once

#include <string>
#include <string_view>

#include "lib/pdf/canvas.h"

namespace harvella {

// The file's bytes. `logoPng` may be empty: the Image ops are then skipped.
// Throws std::runtime_error when the writer fails.
std::string writePdf(const pdf::Drawing& drawing, std::string_view logoPng,
                     std::string_view title = {});

}  // namespace harvella
