// Small value types shared by the form toolkit: colours, keys, modal results,
// close actions and the local date-time the forms and the clock speak.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ui {

class Component;

// Any failure of the toolkit itself (focusing a hidden control, an unknown
// language, a dialog or modal form nobody scripted).
class UiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Wall-clock time as the shop sees it (no time zone): what `Now`, the date
// pickers and the timers work with.
using DateTime = std::chrono::local_time<std::chrono::milliseconds>;
DateTime MakeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                      int second = 0);

// Colours are 0x00RRGGBB; the few system colours the forms name are flagged
// with the top bit and resolved by the style (the window, button face...).
using Color = std::uint32_t;
inline constexpr Color kSystemColor = 0x80000000u;
inline constexpr Color clBlack = 0x000000, clMaroon = 0x800000, clGreen = 0x008000,
                       clOlive = 0x808000, clNavy = 0x000080, clPurple = 0x800080,
                       clTeal = 0x008080, clGray = 0x808080, clSilver = 0xC0C0C0,
                       clRed = 0xFF0000, clLime = 0x00FF00, clYellow = 0xFFFF00,
                       clBlue = 0x0000FF, clFuchsia = 0xFF00FF, clAqua = 0x00FFFF,
                       clWhite = 0xFFFFFF, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xA6CAF0,
                       clCream = 0xFFFBF0, clMedGray = 0xA0A0A4;
inline constexpr Color clWindow = kSystemColor | 1, clWindowText = kSystemColor | 2,
                       clBtnFace = kSystemColor | 3, clBtnText = kSystemColor | 4,
                       clHighlight = kSystemColor | 5, clInactiveCaptionText = kSystemColor | 6,
                       clInfoBk = kSystemColor | 7, clDefault = kSystemColor | 0x100,
                       clNone = kSystemColor | 0x200;

// Modal results as the forms compare them.
enum ModalResultValue : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
  mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11
};

// What closing a form does (the form's close handler may change it).
enum class CloseAction { caNone, caHide, caFree, caMinimize };

// Shift state of a key or click: a bit set.
enum ShiftState : unsigned { ssNone = 0, ssShift = 1, ssAlt = 2, ssCtrl = 4 };
inline ShiftState operator|(ShiftState a, ShiftState b) {
  return ShiftState(unsigned(a) | unsigned(b));
}

// Virtual key codes that the forms test in their key-down handlers.
using KeyCode = std::uint16_t;
namespace vk {
inline constexpr KeyCode Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17,
                         Menu = 18, Escape = 27, Space = 32, Prior = 33, Next = 34,
                         End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40,
                         Insert = 45, Delete = 46, NumLock = 144, F1 = 112, F2 = 113,
                         F3 = 114, F4 = 115, F5 = 116, F6 = 117, F7 = 118, F8 = 119,
                         F9 = 120, F10 = 121, F11 = 122, F12 = 123, Add = 107,
                         Subtract = 109, Multiply = 106, Divide = 111, Decimal = 110;
}  // namespace vk

// "F5", "Shift+F12", "Ctrl+F12", "Insert", "End", "Ctrl+A" -> key and shift.
struct ShortCut {
  KeyCode key = 0;
  ShiftState shift = ssNone;
  bool operator==(const ShortCut&) const = default;
  explicit operator bool() const { return key != 0; }
};
ShortCut TextToShortCut(const std::string& text);  // throws UiError on a bad text
std::string ShortCutToText(ShortCut sc);

// UTF-8 helpers for typed text (one character = one code point).
std::size_t Utf8Length(const std::string& s);
void Utf8PopBack(std::string& s);
void Utf8Append(std::string& s, char32_t c);
std::u32string Utf8Decode(const std::string& s);

}  // namespace ui
