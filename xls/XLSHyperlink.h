#pragma once

#include "XLSStrUtil.h"
#include "XLSWorkbook.h"

#include <cstdint>
#include <string>

// The hyperlink object carried by an HLINK record (after its cell range).
std::string EncodeHyperlink(const WideString& text, TCellHyperlinkType type);

// Reads a whole HLINK payload: range, type and text. EXLS_INVALIDHLINK for
// short data, an unknown moniker or a field past the end.
void DecodeHyperlink(const std::string& data, TCellHyperlinkType& type, WideString& text, std::uint16_t& firstRow,
                     std::uint16_t& lastRow, std::uint16_t& firstColumn, std::uint16_t& lastColumn);

enum class THyperlinkCount { Bytes, WideChars, AnsiChars };

// A 32-bit count at pos, skip bytes, then the string; pos moves past it.
WideString ReadHyperlinkString(const std::string& data, std::size_t& pos, THyperlinkCount count, std::size_t skip,
                               bool cutAtZero, bool unicode);

// Puts a decoded HLINK payload on the sheet. A small rectangle gets the link
// on every cell; a large one (up to a whole sheet) only on its top-left cell
// and the cells already stored in it, so a tiny record cannot create millions
// of cells.
void ApplyHyperlinkRecord(TSheet& sheet, const std::string& data);
