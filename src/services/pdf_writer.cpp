/*
 * Replays a drawing's ops page by page into a libharu document in memory and returns its bytes.
 * Ops measure y down from the top of the page while PDF measures it up from the bottom, so each
 * position is flipped with the page height H as it is drawn. libharu reports failures through a
 * callback into one ErrorState, which is checked once after the last page and then turned into an
 * exception.
 */
#include "services/pdf_writer.h"

#include <hpdf.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace harvella {

namespace {

struct ErrorState {
  HPDF_STATUS first = 0;
  HPDF_STATUS detail = 0;
};

// Keeps the first error, since the ones after it are often only its consequences. It returns
// normally, so drawing runs on until the check at the end of writePdf.
void onError(HPDF_STATUS error, HPDF_STATUS detail, void* data) {
  auto* e = static_cast<ErrorState*>(data);
  if (e->first == 0) {
    e->first = error;
    e->detail = detail;
  }
}

struct DocFree {
  void operator()(HPDF_Doc d) const { HPDF_Free(d); }
};

// libharu takes colour parts from 0 to 1: 255 becomes 1 and 51 becomes 0.2.
void setFill(HPDF_Page p, pdf::Rgb c) {
  HPDF_Page_SetRGBFill(p, c.r / 255.f, c.g / 255.f, c.b / 255.f);
}
void setStroke(HPDF_Page p, pdf::Rgb c) {
  HPDF_Page_SetRGBStroke(p, c.r / 255.f, c.g / 255.f, c.b / 255.f);
}

// Traces the outline counterclockwise from the bottom edge; x and y are the lower left corner in
// PDF coordinates. The caller strokes the path.
void roundRectPath(HPDF_Page p, double x, double y, double w, double h, double r) {
  // A radius over half the shorter side would make the corners overlap: w = 10, h = 6 and r = 5
  // gives 3.
  r = std::min({r, w / 2, h / 2});
  constexpr double k = 0.5523;  // a quarter circle as one Bézier curve
  const double L = x, R = x + w, B = y, T = y + h;
  HPDF_Page_MoveTo(p, L + r, B);
  HPDF_Page_LineTo(p, R - r, B);
  HPDF_Page_CurveTo(p, R - r + r * k, B, R, B + r - r * k, R, B + r);
  HPDF_Page_LineTo(p, R, T - r);
  HPDF_Page_CurveTo(p, R, T - r + r * k, R - r + r * k, T, R - r, T);
  HPDF_Page_LineTo(p, L + r, T);
  HPDF_Page_CurveTo(p, L + r - r * k, T, L, T - r + r * k, L, T - r);
  HPDF_Page_LineTo(p, L, B + r);
  HPDF_Page_CurveTo(p, L, B + r - r * k, L + r - r * k, B, L + r, B);
  HPDF_Page_ClosePath(p);
}

}  // namespace

std::string writePdf(const pdf::Drawing& drawing, std::string_view logoPng,
                     std::string_view title) {
  ErrorState err;
  // err is declared before doc and so outlives it; the handler keeps a pointer to err until the
  // document is freed.
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree> doc(HPDF_New(onError, &err));
  if (!doc) throw std::runtime_error("The PDF writer could not start");
  HPDF_Doc d = doc.get();
  HPDF_SetCompressionMode(d, HPDF_COMP_ALL);
  HPDF_SetInfoAttr(d, HPDF_INFO_CREATOR, "Harvella Inventory System");
  if (!title.empty()) HPDF_SetInfoAttr(d, HPDF_INFO_TITLE, std::string(title).c_str());

  // Indexed by the numeric value of op.font, so the order here must follow that enum.
  const HPDF_Font fonts[4] = {
      HPDF_GetFont(d, "Helvetica", "WinAnsiEncoding"),
      HPDF_GetFont(d, "Helvetica-Bold", "WinAnsiEncoding"),
      HPDF_GetFont(d, "Helvetica-Oblique", "WinAnsiEncoding"),
      HPDF_GetFont(d, "Helvetica-BoldOblique", "WinAnsiEncoding"),
  };
  HPDF_Image logo = nullptr;
  if (drawing.usesLogo && !logoPng.empty()) {
    logo = HPDF_LoadPngImageFromMem(d, reinterpret_cast<const HPDF_BYTE*>(logoPng.data()),
                                    static_cast<HPDF_UINT>(logoPng.size()));
    // Both states need clearing: libharu's own would make later calls fail, and err.first would
    // make the final check throw.
    if (!logo) HPDF_ResetError(d), err = {};  // a bad logo only leaves the logo out
  }

  using Kind = pdf::DrawOp::Kind;
  for (const auto& pageOps : drawing.pages) {
    HPDF_Page p = HPDF_AddPage(d);
    HPDF_Page_SetWidth(p, static_cast<HPDF_REAL>(pageOps.width));
    HPDF_Page_SetHeight(p, static_cast<HPDF_REAL>(pageOps.height));
    const double H = pageOps.height;
    // A new page has no font selected, so the remembered font and size start over with it.
    HPDF_Font font = nullptr;
    double size = 0;
    for (const auto& op : pageOps.ops) {
      switch (op.kind) {
        case Kind::Text: {
          HPDF_Font f = fonts[static_cast<int>(op.font)];
          HPDF_Page_BeginText(p);
          if (f != font || op.size != size) {
            HPDF_Page_SetFontAndSize(p, f, static_cast<HPDF_REAL>(op.size));
            font = f;
            size = op.size;
          }
          // Rectangles and arrows change the same fill colour, so it is set again for each text.
          setFill(p, op.color);
          HPDF_Page_TextOut(p, static_cast<HPDF_REAL>(op.x), static_cast<HPDF_REAL>(H - op.y),
                            op.text.c_str());
          HPDF_Page_EndText(p);
          break;
        }
        case Kind::Line:
          setStroke(p, op.color);
          HPDF_Page_SetLineWidth(p, static_cast<HPDF_REAL>(op.lineWidth));
          HPDF_Page_MoveTo(p, op.x, H - op.y);
          // Here w and h are offsets to the end point: h = 0 is a horizontal line, a positive h
          // runs down the page.
          HPDF_Page_LineTo(p, op.x + op.w, H - (op.y + op.h));
          HPDF_Page_Stroke(p);
          break;
        case Kind::FillRect:
          setFill(p, op.color);
          // PDF places a rectangle by its lower left corner: H = 800, y = 100 and h = 20 gives
          // 680.
          HPDF_Page_Rectangle(p, op.x, H - op.y - op.h, op.w, op.h);
          HPDF_Page_Fill(p);
          break;
        case Kind::StrokeRoundRect:
          setStroke(p, op.color);
          HPDF_Page_SetLineWidth(p, static_cast<HPDF_REAL>(op.lineWidth));
          roundRectPath(p, op.x, H - op.y - op.h, op.w, op.h, op.radius);
          HPDF_Page_Stroke(p);
          break;
        case Kind::Image:
          if (logo) HPDF_Page_DrawImage(p, logo, op.x, H - op.y - op.h, op.w, op.h);
          break;
        case Kind::Link: {
          HPDF_Rect r{static_cast<HPDF_REAL>(op.x), static_cast<HPDF_REAL>(H - op.y - op.h),
                      static_cast<HPDF_REAL>(op.x + op.w), static_cast<HPDF_REAL>(H - op.y)};
          HPDF_Annotation a = HPDF_Page_CreateURILinkAnnot(p, r, op.text.c_str());
          if (a) HPDF_LinkAnnot_SetBorderStyle(a, 0, 0, 0);
          break;
        }
        case Kind::Arrow: {
          const double y = H - op.y;
          const double x2 = op.x + op.w;
          setStroke(p, op.color);
          setFill(p, op.color);
          HPDF_Page_SetLineWidth(p, static_cast<HPDF_REAL>(op.lineWidth));
          HPDF_Page_MoveTo(p, op.x, y);
          // The shaft ends inside the head so that its stroke does not blunt the tip: with x2 =
          // 100 it stops at 96, and the head spans 94 to 100.
          HPDF_Page_LineTo(p, x2 - 4, y);
          HPDF_Page_Stroke(p);
          HPDF_Page_MoveTo(p, x2, y);
          HPDF_Page_LineTo(p, x2 - 6, y + 3);
          HPDF_Page_LineTo(p, x2 - 6, y - 3);
          HPDF_Page_ClosePath(p);
          HPDF_Page_Fill(p);
          break;
        }
      }
    }
  }
  if (err.first != 0)
    throw std::runtime_error("The PDF writer failed (error " + std::to_string(err.first) + ")");
  if (HPDF_SaveToStream(d) != HPDF_OK) throw std::runtime_error("The PDF could not be saved");
  std::string out(HPDF_GetStreamSize(d), '\0');
  // On the way in n is the room in the buffer, on the way out the bytes read.
  HPDF_UINT32 n = static_cast<HPDF_UINT32>(out.size());
  HPDF_ReadFromStream(d, reinterpret_cast<HPDF_BYTE*>(out.data()), &n);
  out.resize(n);
  return out;
}

}  // namespace harvella
