#pragma once

#include "xls/XLSFont.h"

#include <string>
#include <vector>

// Rich text as a descriptor: groups "first-last(key:value;...);" with
// 1-based character positions and font properties (style, color, size, font,
// script).
struct TRichGroup {
  int First = 0;
  int Last = 0;
  std::string Properties; // the text between "(" and ")"
};

std::vector<TRichGroup> ReadDescriptor(const std::string& descriptor);

std::string FontToDescriptor(int first, int last, int fontIndex, const TVirtualFontTable& fonts);
int DescriptorToFont(const std::string& properties, int baseFontIndex, TVirtualFontTable& fonts);
// 4-byte runs (shared strings) and 8-byte runs (text objects).
std::string DescriptorToRuns(const std::string& descriptor, int baseFontIndex, TVirtualFontTable& fonts);
std::string DescriptorToTextRuns(const std::string& descriptor, int baseFontIndex, TVirtualFontTable& fonts);
// Width (angle 0), height (90) or their mix, in pixels; at least 12 for text.
int MeasureRichText(const WideString& text, int angle, const std::string& descriptor, TVirtualFontTable& fonts,
                    int baseFontIndex);
std::string ShiftDescriptor(const std::string& descriptor, int offset);
