#pragma once

// The drawing data a save writes: every sheet's pictures and cell comments
// as shapes anchored to cells.

#include <memory>

class TMSOData;
class TWorkbook;

namespace zxls::writer {

// Pictures of every sheet first, then comments of every sheet, numbered for
// writing; nullptr when the workbook has neither.
std::unique_ptr<TMSOData> BuildDrawingData(TWorkbook& workbook);

} // namespace zxls::writer
