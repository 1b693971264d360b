#pragma once
// Errors in the screen's language. The engine and the operating system say
// what went wrong in English (the engine's error table, the C library's
// texts for errno); the person at the counter reads Spanish. These turn
// their texts into the screen's language where they are shown, keeping the
// engine's error number and the system's error number for the shop's
// support. The English screens keep the texts as they come.
//
// Every message box of the program passes through WordsOfErrors (installed
// at start with InstallErrorWording), so a form that shows an error's own
// text, alone or inside a sentence of its own, shows it in Spanish.

#include <exception>
#include <string>

namespace app {

// The engine's text of error `code` in Spanish, with its placeholders
// numbered: {1} is the first the English text fills, {2} the second...
// Empty for a code the table does not know.
std::string SpanishEngineFormat(int code);

// The Spanish text of an operating-system error number, with the number:
// "No existe el archivo o la carpeta (error del sistema 2)".
std::string SpanishSystemError(int errnum);

// `text` with every engine error ("KDB Engine Error # 9729 Duplicate key
// found in the index 'Primary' of the table 'inv'") and every text of a
// system error number it holds said in Spanish:
// "Error del motor de datos # 9729: clave repetida en el indice 'Primary' de
// la tabla 'inv'". The rest of the text is left as it is.
std::string SpanishErrorWords(const std::string& text);

// The text of an error as the screens show it: in the English screens its
// own text; in the Spanish screens SpanishErrorWords of it.
std::string ScreenErrorText(const std::exception& e);
// A message's text as the screens show it (SpanishErrorWords in the Spanish
// screens, unchanged in the English ones).
std::string WordsOfErrors(const std::string& text);

// Every message and question the program shows goes through WordsOfErrors.
void InstallErrorWording();

}  // namespace app
