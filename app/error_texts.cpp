/*
 * Turns English error texts from the database engine, the data layer, the SQL parser and the C
 * library into Spanish, or leaves them untouched when the screens are in English.
 * SpanishErrorWords cuts a message at each engine mark. A marked stretch is matched against the
 * engine's English format to recover its values, which then fill the Spanish format; the text
 * around it goes through a chain of phrase replacements. The chain runs data layer, SQL, file
 * system, system errors, and each step works on what the earlier ones left. Words that match no
 * pattern stay in English.
 */
#include "app/error_texts.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <string_view>
#include <utility>
#include <vector>

#include "app/operator_words.h"
#include "engine/dataset/kdb_dataset_layer.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace {

// The engine's error table in Spanish, code by code; {n} is the n-th value
// the engine's own text fills in.
const std::map<int, const char*>& SpanishEngineTable() {
  // The number in braces follows the order of the placeholders in the engine's English format, so
  // a Spanish sentence is free to name its values in another order. Fill reads a single digit,
  // which limits a sentence to nine values. If a code were entered twice, the map would keep the
  // first entry and drop the second silently.
  static const std::map<int, const char*> table = {
      {8705, "se llego al principio de la tabla '{1}' sin esperarlo"},
      {8706, "se llego al final de la tabla '{1}' sin esperarlo"},
      {8708, "otro usuario, sesion o cursor cambio o borro el registro en la tabla '{1}'"},
      {8709, "no hay registro actual en la tabla '{1}'"},
      {8710, "no se encontro el registro en la tabla '{1}'"},
      {8711, "el campo BLOB de la tabla '{1}' termino antes de tiempo"},
      {8961, "la cabecera de la tabla '{1}' esta danada"},
      {8962, "los registros de la tabla '{1}' estan danados"},
      {8963, "los bloques BLOB de la tabla '{1}' estan danados"},
      {8965, "las paginas de indice de la tabla '{1}' estan danadas"},
      {9217, "error al leer la tabla o el respaldo '{1}'"},
      {9218, "error al escribir la tabla o el respaldo '{1}'"},
      {9477, "se paso del tamano maximo de registro en la tabla '{1}'"},
      {9479, "la tabla '{1}' esta llena y no admite mas datos"},
      {9480, "la base de datos '{1}' esta llena y no admite mas tablas"},
      {9482, "demasiados filtros definidos para la tabla '{1}'"},
      {9487, "se paso de los limites del tamano de pagina de indice, del numero de indices o del numero de campos de "
             "un indice en la tabla '{1}'"},
      {9492, "se paso de los limites del numero de campos en la tabla '{1}'"},
      {9494, "demasiados BLOB abiertos en la tabla '{1}'"},
      {9498, "demasiados campos BLOB o tamano de bloque BLOB no valido para la tabla '{1}'"},
      {9729, "clave repetida en el indice '{1}' de la tabla '{2}'"},
      {9730, "el valor del campo '{1}' de la tabla '{2}' es menor que el minimo permitido"},
      {9731, "el valor del campo '{1}' de la tabla '{2}' es mayor que el maximo permitido"},
      {9732, "hay que dar un valor al campo '{1}' de la tabla '{2}'"},
      {9985, "numero o nombre de campo '{1}' no valido para la tabla '{2}'"},
      {9993, "la tabla '{1}' ya tiene indice primario y no se puede agregar otro"},
      {9998, "posicion BLOB no valida en la tabla '{1}'"},
      {10000, "definicion no valida del campo '{1}' de la tabla '{2}'"},
      {10006, "expresion por omision o limite minimo o maximo no valido en el campo '{1}' de la tabla '{2}'"},
      {10010, "falta el nombre del indice secundario en la tabla '{1}'"},
      {10015, "la contrasena dada para la tabla '{1}' no es valida"},
      {10022, "nombre de indice secundario '{1}' no valido para la tabla '{2}'"},
      {10023, "numero de campo '{1}' no valido en el indice '{2}' de la tabla '{3}'"},
      {10026, "tamano de clave no valido en el indice '{1}' de la tabla '{2}'"},
      {10027, "el indice secundario '{1}' ya existe en la tabla '{2}'"},
      {10029, "largo de BLOB no valido en la tabla '{1}'"},
      {10030, "manejador de BLOB no valido para la tabla '{1}'"},
      {10031, "la tabla '{1}' ya esta en uso"},
      {10038, "nombre de campo '{1}' no valido o repetido en la tabla '{2}'"},
      {10050, "manejador de filtro no valido para la tabla '{1}'"},
      {10051, "error de filtro en la tabla '{1}' - {2} en la linea {3}, columna {4}"},
      {10221, "no se pudo bloquear para leer el archivo de bloqueos de la base de datos '{1}'"},
      {10222, "no se pudo desbloquear para leer el archivo de bloqueos de la base de datos '{1}'"},
      {10223, "no se pudo bloquear para escribir el archivo de bloqueos de la base de datos '{1}'"},
      {10224, "no se pudo desbloquear para escribir el archivo de bloqueos de la base de datos '{1}'"},
      {10225, "no se pudo bloquear para leer la tabla '{1}'"},
      {10226, "no se pudo desbloquear para leer la tabla '{1}'"},
      {10227, "no se pudo bloquear para escribir la tabla '{1}'"},
      {10228, "no se pudo desbloquear para escribir la tabla '{1}'"},
      {10229, "la transaccion no pudo bloquear la base de datos '{1}'"},
      {10230, "la transaccion no pudo desbloquear la base de datos '{1}'"},
      {10241, "no se pudo bloquear la tabla '{1}'"},
      {10242, "no se pudo desbloquear la tabla o el registro de la tabla '{1}'"},
      {10243, "no se pudo bloquear la sesion (numero {1})"},
      {10253, "la tabla '{1}' se debe abrir en exclusiva"},
      {10258, "no se pudo bloquear el registro en la tabla '{1}'"},
      {10498, "no hay derechos sobre la tabla '{1}': hace falta una contrasena"},
      {10753, "campo BLOB '{1}' no valido para la tabla '{2}'"},
      {11010, "no existe la tabla o el respaldo '{1}'"},
      {11012, "demasiados archivos del sistema abiertos al abrir la tabla '{1}'"},
      {11013, "acceso negado a la tabla o al respaldo '{1}'"},
      {11014, "manejador de archivo del sistema no valido para la tabla '{1}'"},
      {11016, "no hay memoria suficiente del sistema para esta operacion"},
      {11023, "acceso negado al dispositivo del sistema de la tabla '{1}'"},
      {11025, "la tabla o el respaldo '{1}' fue movido"},
      {11047, "error desconocido del sistema {1} con la tabla o el respaldo '{2}'"},
      {11309, "error al importar en la tabla '{1}' - {2}"},
      {11310, "error al exportar de la tabla '{1}' - {2}"},
      {11312, "error al cargar un flujo en la tabla '{1}' - {2}"},
      {11313, "error al guardar la tabla '{1}' en un flujo - {2}"},
      {11314, "error en un disparador de la tabla '{1}' - {2}"},
      {11315, "error en un disparador de transaccion de la base de datos '{1}' - {2}"},
      {11949, "error de sintaxis SQL - {1} en la linea {2}, columna {3}"},
      {11950, "error al ejecutar SQL - {1}"},
      {12035, "la tabla '{1}' no es de la version correcta"},
      {12036, "la tabla o el respaldo '{1}' no es valido"},
      {12292, "campo '{1}' no valido en el indice '{2}' de la tabla '{3}'"},
      {13060, "la tabla '{1}' ya existe"},
      {15001, "error al comprimir los datos"},
      {15002, "error al descomprimir los datos"},
      {15878, "no esta instalado el soporte de idioma de la tabla '{1}'"},
  };
  return table;
}

// The operating system's errors the shop meets, in Spanish.
const std::map<int, const char*>& SpanishSystemTable() {
  // Keyed by the errno macros because the numbers differ between systems. A number left out is
  // still handled: SpanishSystemError gives it a general phrase and its number. Where a system
  // gives two macros one number, as Linux does with EAGAIN and EWOULDBLOCK, one entry is enough,
  // since the map would ignore the second.
  static const std::map<int, const char*> table = {
      {EPERM, "Operacion no permitida"},
      {ENOENT, "No existe el archivo o la carpeta"},
      {EIO, "Error de entrada o salida"},
      {EBADF, "Descriptor de archivo no valido"},
      {EAGAIN, "Recurso no disponible por ahora"},
      {ENOMEM, "No hay memoria suficiente"},
      {EACCES, "Permiso denegado"},
      {EBUSY, "Dispositivo o recurso ocupado"},
      {EEXIST, "El archivo ya existe"},
      {EXDEV, "Enlace entre dispositivos no valido"},
      {ENOTDIR, "No es una carpeta"},
      {EISDIR, "Es una carpeta"},
      {EINVAL, "Argumento no valido"},
      {ENFILE, "Demasiados archivos abiertos en el sistema"},
      {EMFILE, "Demasiados archivos abiertos"},
      {ETXTBSY, "Archivo de programa ocupado"},
      {EFBIG, "Archivo demasiado grande"},
      {ENOSPC, "No queda espacio en el dispositivo"},
      {EROFS, "Sistema de archivos de solo lectura"},
      {EMLINK, "Demasiados enlaces"},
      {EPIPE, "Tuberia rota"},
      {EDEADLK, "Se evito un bloqueo mutuo"},
      {ENAMETOOLONG, "Nombre de archivo demasiado largo"},
      {ENOTEMPTY, "La carpeta no esta vacia"},
      {ELOOP, "Demasiados niveles de enlaces simbolicos"},
      {EOPNOTSUPP, "Operacion no soportada"},
      {ENETUNREACH, "No se alcanza la red"},
      {ECONNABORTED, "Conexion interrumpida"},
      {ECONNRESET, "El otro extremo cerro la conexion"},
      {ENOTCONN, "No hay conexion"},
      {ETIMEDOUT, "Se agoto el tiempo de la conexion"},
      {ECONNREFUSED, "Conexion rechazada"},
      {EHOSTUNREACH, "No hay ruta al equipo"},
      {EDQUOT, "Se paso de la cuota de disco"},
      {ECANCELED, "Operacion cancelada"},
  };
  return table;
}

// The C library's own text of each error number (in the program's locale,
// where it was started), longest first so a longer text is found before a
// shorter one it holds.
const std::vector<std::pair<std::string, int>>& SystemTexts() {
  // Filled once, on the first call, so the texts are those of the locale in force at that moment;
  // a later change of locale is not followed.
  static const std::vector<std::pair<std::string, int>> texts = [] {
    std::vector<std::pair<std::string, int>> v;
    // Zero means success and has no place here; the numbers asked for are 1 to 133.
    for (int n = 1; n < 134; ++n) {
      const char* s = std::strerror(n);
      // A number the library does not know gives a made-up text such as "Unknown error 41", which
      // names no real error and is not worth looking for in messages.
      if (s == nullptr || std::string_view(s).starts_with("Unknown error")) continue;
      // The text is copied into a std::string at once, because a later strerror call may overwrite
      // the buffer s points to.
      v.emplace_back(s, n);
    }
    // The stable sort keeps texts of equal length in number order, so if two numbers share one
    // text the lower number is tried first and takes the match.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return v;
  }();
  return texts;
}

// The cast is needed because isalpha is undefined for negative values, and a byte above 127 is
// negative where char is signed.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Puts a backslash before each character that has a meaning in a regular expression, so that
// "(a.b)" turns into "\(a\.b\)" and the brackets and points of an engine format match only
// themselves.
std::string RegexEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// The engine's English text of `code` as a pattern whose groups are the
// values it was filled with; a text ending in a value takes the rest of
// its line.
std::regex EnglishPattern(const std::string& format) {
  // A format such as "Table '%s' has %u rows" becomes the pattern "Table '([^\n]*?)' has ([0-9]+)
  // rows". Parentheses of the format itself are escaped, so group n is exactly the n-th
  // placeholder, and the {n} of the Spanish sentences rest on that.
  std::string pattern;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'u')) {
      // i stands on the percent sign, so i + 2 is the first character after the placeholder.
      const bool last = i + 2 >= format.size();
      // A value with more text behind it is matched lazily and ends at the first place where that
      // text fits. At the end of the format a lazy group would be content with nothing, so the
      // greedy form is used there; it still stops at the line's end.
      pattern += format[i + 1] == 'u' ? "([0-9]+)" : last ? "([^\\n]*)" : "([^\\n]*?)";
      // Steps onto the placeholder's letter, which the loop's own step then passes; otherwise the
      // s or u would also enter the pattern as plain text.
      ++i;
    } else {
      pattern += RegexEscape(std::string_view(&format[i], 1));
    }
  }
  // The pattern carries no anchor of its own; SpanishEngineError ties it to the start with
  // match_continuous.
  return std::regex(pattern);
}

// Puts the recovered values into a Spanish format, {1} taking values[0]. For code 9729 with the
// values ByName and Clientes the result is "clave repetida en el indice 'ByName' de la tabla
// 'Clientes'". Values go straight to the output and are not scanned again, so a value that itself
// holds "{1}" is kept as it is.
std::string Fill(const std::string& format, const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // The size test comes before the reads of i + 1 and i + 2 to keep them in range. Anything but
    // one digit from 1 to 9 between braces, such as {0} or {10}, is copied as plain text.
    if (format[i] == '{' && i + 2 < format.size() && format[i + 2] == '}' && format[i + 1] >= '1' && format[i + 1] <= '9') {
      const std::size_t n = std::size_t(format[i + 1] - '1');
      // A number beyond the values given leaves nothing in its place, neither the digit nor the
      // braces.
      if (n < values.size()) out += values[n];
      // Leaves i on the closing brace, which the loop's own step then passes.
      i += 2;
    } else {
      out += format[i];
    }
  }
  return out;
}

// Declared ahead because SpanishEngineError sends the values it recovers through it.
std::string SpanishSystemWords(const std::string& text);

// One engine error at `at` (its "KDB Engine Error # " mark) said in Spanish;
// `length` is how much of `text` it covered.
std::string SpanishEngineError(const std::string& text, std::size_t at, std::size_t& length) {
  // Must stay equal to the mark in SpanishErrorWords, which finds the position passed as at; the
  // 19 characters of the mark are skipped here without being compared again.
  static const std::string kMark = "KDB Engine Error # ";
  std::size_t p = at + kMark.size();
  std::size_t digits = p;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  // A mark without a number: only the mark itself is covered, and the caller goes on with whatever
  // follows it.
  if (digits == p) {
    length = kMark.size();
    return "Error del motor de datos # ";
  }
  const int code = std::stoi(text.substr(p, digits - p));
  std::string out = "Error del motor de datos # " + std::to_string(code);
  p = digits;
  // The blank after the number counts as covered, because the results below bring their own ": ".
  // For "KDB Engine Error # 9729 " at position 0 the digits end at 23 and length becomes 24.
  if (p < text.size() && text[p] == ' ') ++p;
  // This is the least that is covered: mark, number and blank. Later steps add only what they have
  // said in Spanish, so whatever length leaves out is handled by the caller and no word is lost or
  // said twice.
  length = p - at;
  // Both formats are needed: the English one to recover the values from the message, the Spanish
  // one to put them back. If either is missing, the number has to be enough.
  const char* english = kdb::ErrorFormat(static_cast<std::uint16_t>(code));
  const std::string spanish = SpanishEngineFormat(code);
  if (english == nullptr || spanish.empty()) {
    // A code without a text of its own (or a remote one a local engine
    // never raises): the number says it.
    static const std::string kUnknown = "An unknown error occurred";
    static const std::string kRemote = "A remote connection or server administration error occurred";
    // A plain comparison at p, right after the number. "KDB Engine Error # 12345 An unknown error
    // occurred" gives "Error del motor de datos # 12345: error desconocido", as 12345 is not in
    // the Spanish table.
    for (const std::string* known : {&kUnknown, &kRemote})
      if (text.compare(p, known->size(), *known) == 0) {
        length += known->size();
        return out + (known == &kUnknown ? ": error desconocido" : ": error de conexion remota");
      }
    // length is left as it was, so the engine's words after the number return to the caller, which
    // passes them through SpanishSystemWords.
    return out + ": ";
  }
  std::smatch m;
  // A named copy, because m keeps iterators into the string it searched; it has to live until the
  // values have been read out of m.
  const std::string rest = text.substr(p);
  // The match must begin right after the number but need not reach the end of the text, since a
  // record note, a refusal or further lines may follow.
  if (!std::regex_search(rest, m, EnglishPattern(english), std::regex_constants::match_continuous))
    return out + ": ";  // cut short: the engine's own words follow as they are
  // Read out before m is used again for the record note. Group 0 is the whole match, so values[0]
  // comes from group 1 and answers to {1}.
  std::vector<std::string> values;
  // A value may be another layer's words (the SQL parser's message).
  for (std::size_t i = 1; i < m.size(); ++i) values.push_back(SpanishSystemWords(m[i].str()));
  out += ": " + Fill(spanish, values);
  // Taken now, because the next search writes its own result into m.
  length += std::size_t(m.length(0));
  // What the engine adds after its text: the damaged record, and what to do
  // about damage a writer met.
  static const std::regex kRecord(R"( \(physical record # ([0-9]+)\))");
  // This search runs over text and not over the copy, since at + length counts from the start of
  // text. It accepts a note only directly behind the message, so one further on is not taken for
  // part of this error.
  if (std::regex_search(text.cbegin() + std::ptrdiff_t(at + length), text.cend(), m, kRecord,
                        std::regex_constants::match_continuous)) {
    out += " (registro fisico # " + m[1].str() + ")";
    length += std::size_t(m.length(0));
  }
  static const std::string kRefused = "; the change was refused: repair the table (REPAIR TABLE or kdbrepair)";
  // The refusal comes after a reason, in the form ": reason; the change was refused...". Without
  // the colon and blank directly behind the covered stretch there is nothing to take.
  if (text.compare(at + length, 2, ": ") == 0) {
    const std::size_t refused = text.find(kRefused, at + length);
    // The refusal has to stand on the same line, or it would belong to a later message. When no
    // line break follows, find gives npos, which is greater than any position, and the test still
    // holds.
    if (refused != std::string::npos && text.find('\n', at + length) > refused) {
      // The reason between the colon and the refusal is kept word for word. Its length cannot fall
      // below zero: the two characters at at + length are a colon and a blank while kRefused
      // begins with a semicolon, so refused is at least at + length + 2.
      out += ": " + text.substr(at + length + 2, refused - at - length - 2) +
             "; se rechazo el cambio: repare la tabla (REPAIR TABLE o kdbrepair)";
      // Set anew rather than added to, as the covered stretch now runs from the mark to the end of
      // the refusal.
      length = refused + kRefused.size() - at;
    }
  }
  return out;
}

// What the SQL parser or a filter expected, or where: the kinds of term it
// names, in Spanish; its keywords and type names stay as they are.
std::string SpanishSqlTerms(std::string what) {
  // The entries are applied from top to bottom, each on the result of those before it, so a longer
  // phrase has to stand ahead of one it contains. With "binary operator" first, "extended binary
  // operator" would come out as "extended operador binario".
  static const std::pair<const char*, const char*> kKinds[] = {
      {", or ", ", o "},
      {" or ", " o "},
      {" and/or ", " y/o "},
      {"extended binary operator", "operador binario extendido"},
      {"unary operator", "operador unario"},
      {"binary operator", "operador binario"},
      {"compare operator", "operador de comparacion"},
      {"numeric expression", "expresion numerica"},
      {"character constant", "constante de texto"},
      {"constant value", "valor constante"},
      {"function name", "nombre de funcion"},
      {"column name", "nombre de columna"},
      {"column number", "numero de columna"},
      {"table name", "nombre de tabla"},
      {"locale code", "codigo de idioma"},
      {"locale constant", "constante de idioma"},
      {"end of statement", "fin de la sentencia"},
      {"a math function", "una funcion matematica"},
      {"floating point arithmetic", "aritmetica de punto flotante"},
      {"decimal arithmetic", "aritmetica decimal"},
      {"integer arithmetic", "aritmetica entera"},
      {"date and time arithmetic", "aritmetica de fechas y horas"},
      {"SQL data type", "tipo de dato SQL"},
      {"identifier", "identificador"},
  };
  // A list of types the verifier wanted: "NULL, Integer, or Float expression".
  static const std::regex kTypes("^(NULL(?:, [A-Za-z]+)*(?:,? or [A-Za-z]+)?) expression$");
  std::smatch m;
  // "NULL, Integer, or Float expression" becomes "expresion NULL, Integer, or Float" here, and the
  // table below then turns ", or " into ", o ". The type names are left alone.
  if (std::regex_match(what, m, kTypes)) what = "expresion " + m[1].str();
  // Compared as a whole, because the same word ends longer phrases such as "numeric expression",
  // which the table must still find in English.
  if (what == "expression") what = "expresion";
  // The search goes on behind the inserted Spanish, so a replacement is not searched again for the
  // same phrase and the inner loop comes to an end.
  for (const auto& [english, spanish] : kKinds)
    for (std::size_t at = what.find(english); at != std::string::npos; at = what.find(english, at + std::strlen(spanish)))
      what.replace(at, std::strlen(english), spanish);
  return what;
}

// Where the SQL parser or a filter met the fault: "SQL statement",
// "UPDATE SQL statement", "filter expression"...
std::string SpanishSqlPlace(const std::string& where) {
  // "UPDATE SQL statement" gives UPDATE as group 1 and so "la sentencia SQL UPDATE". The bare "SQL
  // statement" leaves group 1 unmatched and gets the phrase without a verb.
  static const std::regex kStatement("^(?:([A-Z][A-Z ]*?) )?SQL statement$");
  std::smatch m;
  if (std::regex_match(where, m, kStatement))
    return m[1].matched ? "la sentencia SQL " + m[1].str() : std::string("la sentencia SQL");
  static const std::pair<const char*, const char*> kPlaces[] = {
      {"filter expression", "la expresion del filtro"}, {"filter", "el filtro"},     {"query", "la consulta"},
      {"expression", "la expresion"},                   {"SQL statement", "la sentencia SQL"}};
  // These are compared whole, so "filter" does not catch "filter expression" and their order has
  // no effect.
  for (const auto& [english, spanish] : kPlaces)
    if (where == english) return spanish;
  // A place not listed here goes back as it came and stands in English inside the Spanish
  // sentence.
  return where;
}

// The SQL parser's, verifier's and executor's own details, as the engine's
// errors 11949, 11950 and 10051 carry them: "Expected <what> but instead
// found <token> in <where>", "Missing <what> in <where>", and the faults
// each names, with the values they name kept.
std::string SpanishSqlWords(std::string out) {
  // A place the detail ends on: " in SQL statement" (before the engine's
  // " at line", the line's end or the text's end).
  static const std::string kPlace = R"(( in ([^\n]*?))?(?= at line| en la linea|$|\n))";
  // Order counts: "Result text too long" ahead of its longer form would match that form's start
  // and leave "for column" in English. In the Spanish texts $n is the n-th group, so a real dollar
  // sign would have to be doubled. Patterns ending in kPlace gain two groups; the replacement puts
  // back the first of them, the whole " in ..." part, for kTail to say in Spanish. Without a place
  // that group is empty and adds nothing.
  static const std::pair<std::regex, const char*> kFaults[] = {
      {std::regex(R"(Result text too long for column ([^\n]*?) \(([0-9]+) characters where it holds ([0-9]+)\))"),
       "Texto del resultado demasiado largo para la columna $1 ($2 caracteres donde caben $3)"},
      {std::regex("Result text too long"), "Texto del resultado demasiado largo"},
      {std::regex("Invalid floating point operation in SUM"), "Operacion de punto flotante no valida en SUM"},
      {std::regex(R"x(Internal error: Column "([^"\n]*)" specified illegally)x"),
       "Error interno: la columna \"$1\" no se puede indicar ahi"},
      {std::regex("Cannot infer parameter type"), "No se puede deducir el tipo del parametro"},
      {std::regex("Scale argument must be an integer less than or equal to 4 but greater than or equal to 0"),
       "El argumento de escala debe ser un entero de 0 a 4"},
      {std::regex(R"(At least one of the ([^\n]*?) expression arguments must be a non-NULL value)"),
       "Al menos uno de los argumentos de la expresion $1 debe ser distinto de NULL"},
      {std::regex("filter expression must be a boolean expression"), "la expresion del filtro debe ser booleana"},
      {std::regex(R"(Maximum number of index columns \(([0-9]+)\) exceeded)"),
       "Se paso del numero maximo de columnas de un indice ($1)"},
      {std::regex(R"(Maximum number of GROUP BY columns \(([0-9]+)\) exceeded)"),
       "Se paso del numero maximo de columnas de GROUP BY ($1)"},
      {std::regex(R"(Maximum number of columns \(([0-9]+)\) exceeded)"), "Se paso del numero maximo de columnas ($1)"},
      {std::regex(R"(Maximum number of indexes \(([0-9]+)\) exceeded)"), "Se paso del numero maximo de indices ($1)"},
      {std::regex(R"(Maximum field size \(([0-9]+)\) exceeded for column expression ([^\n]*?))" + kPlace),
       "Se paso del tamano maximo de campo ($1) en la expresion de columna $2$3"},
      {std::regex(R"(Duplicate ([^\n]*?) column not allowed)"), "No se admite la columna $1 repetida"},
      {std::regex("Use ADD PRIMARY KEY, REDEFINE PRIMARY KEY or CREATE INDEX to change indexes"),
       "Use ADD PRIMARY KEY, REDEFINE PRIMARY KEY o CREATE INDEX para cambiar los indices"},
      {std::regex("Cannot REDEFINE an existing primary index using the ADD keyword"),
       "No se puede cambiar (REDEFINE) un indice primario que ya existe con la palabra ADD"},
      {std::regex("Invalid nesting of aggregate functions"), "Funciones de agregado anidadas de forma no valida"},
      {std::regex("Invalid use of non-aggregated column in expression"),
       "Uso no valido de una columna no agregada en la expresion"},
      {std::regex("BLOB column expressions are not available"), "No se admiten expresiones de columnas BLOB"},
      {std::regex("A GROUP BY clause must exist in order to use the HAVING clause"),
       "Para usar la clausula HAVING hace falta una clausula GROUP BY"},
      {std::regex(R"(Invalid use of aggregate function\(s\), the necessary GROUP BY clause is missing)"),
       "Uso no valido de funciones de agregado: falta la clausula GROUP BY"},
      {std::regex("Invalid ([A-Z][A-Z ]*?) BLOB column number"), "Numero de columna BLOB no valido en $1"},
      {std::regex("Invalid ([A-Z][A-Z ]*?) BLOB column name"), "Nombre de columna BLOB no valido en $1"},
      {std::regex("Invalid DISTINCT BLOB column"), "Columna BLOB no valida en DISTINCT"},
      {std::regex("Expression in HAVING clause not found in source columns"),
       "La expresion de la clausula HAVING no esta entre las columnas de origen"},
      {std::regex("The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match"),
       "El numero de columnas de las consultas de una operacion UNION, INTERSECT o EXCEPT debe coincidir"},
      {std::regex("You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries "
                  "containing BLOB columns"),
       "No se puede hacer una operacion UNION, INTERSECT o EXCEPT sin la clausula ALL en consultas con columnas BLOB"},
      {std::regex("The types of the columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match"),
       "Los tipos de las columnas de las consultas de una operacion UNION, INTERSECT o EXCEPT deben coincidir"},
      {std::regex("Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation"),
       "Error interno: los tipos de las columnas no coinciden en la operacion UNION, INTERSECT o EXCEPT"},
      {std::regex(R"(Duplicate table or table correlation name ([^\n]*?))" + kPlace),
       "Nombre de tabla o de correlacion de tabla $1 repetido$2"},
      {std::regex(R"(Table correlation name ([^\n]*?) in JOIN clause expression is invalid)"),
       "El nombre de correlacion de tabla $1 no vale en la expresion de la clausula JOIN"},
      {std::regex(R"(JOIN clause expression for table ([^\n]*?) is invalid)"),
       "La expresion de la clausula JOIN de la tabla $1 no es valida"},
      {std::regex("A RIGHT OUTER JOIN after another OUTER JOIN is not available"),
       "No se admite un RIGHT OUTER JOIN despues de otro OUTER JOIN"},
      {std::regex("The number of columns in an IN sub-query cannot be more than 1"),
       "Una subconsulta IN no puede tener mas de 1 columna"},
      {std::regex("Invalid column expression"), "Expresion de columna no valida"},
      {std::regex(R"(Invalid use of column correlation name ([^\n]*?))" + kPlace),
       "Uso no valido del nombre de correlacion de columna $1$2"},
      {std::regex(R"(([^\s]+) table cannot be the target of a RIGHT OUTER JOIN)"),
       "La tabla $1 no puede ser el destino de un RIGHT OUTER JOIN"},
      {std::regex("WHERE clause expression must be a boolean expression"),
       "La expresion de la clausula WHERE debe ser booleana"},
      {std::regex(R"(Transaction already in progress for ([^\n]*?) database)"),
       "Ya hay una transaccion en curso en la base de datos $1"},
      {std::regex(R"(No transaction in progress for ([^\n]*?) database)"),
       "No hay transaccion en curso en la base de datos $1"},
      {std::regex(R"(Internal error: type mismatch between column ([^\n]*?) and constant value ([^\n]*?) in ([A-Z]+) statement)"),
       "Error interno: el tipo de la columna $1 no coincide con el valor constante $2 en la sentencia $3"},
      {std::regex("Only columns from the table being updated can be assigned a value"),
       "Solo se puede dar valor a las columnas de la tabla que se actualiza"},
      {std::regex(R"(No target table in ([A-Z]+) statement)"), "No hay tabla de destino en la sentencia $1"},
      {std::regex(R"(Joined tables are not available in ([A-Z]+) statement)"),
       "No se admiten tablas unidas en la sentencia $1"},
      {std::regex(R"((DELETE|UPDATE) statement has not been prepared)"), "La sentencia $1 no se ha preparado"},
      {std::regex("The SELECT of the INSERT SQL statement has not run"),
       "El SELECT de la sentencia SQL INSERT no se ha ejecutado"},
      {std::regex(R"(Invalid statement kind ([^\n]*))"), "Tipo de sentencia no valido: $1"},
      {std::regex("No SQL statement has been prepared"), "No se ha preparado ninguna sentencia SQL"},
      {std::regex(R"(The text '([^'\n]*)' of parameter ([0-9]+) is not a value of the type it is compared with or stored into)"),
       "El texto '$1' del parametro $2 no es un valor del tipo con que se compara o en que se guarda"},
  };
  // Each pattern runs over the whole text and on the result of the one before it, so several
  // faults in one message are all replaced.
  for (const auto& [pattern, spanish] : kFaults) out = std::regex_replace(out, pattern, spanish);
  // The frames that name what was expected and where.
  static const std::regex kFrame(
      R"((Expected ([^\n]*?) but instead found ([^\n]*?)|Missing ([^\n]*?)|Invalid expression ([^\n]*?) found ) in ([^\n]*?)(?= at line| en la linea|$|\n))");
  // Groups of kFrame: 2 and 3 hold what was expected and what was found, 4 what is missing, 5 the
  // invalid expression and 6 the place. Just one of 2, 4 and 5 takes part in a match, and that
  // tells the three forms apart. Adding a group to the pattern shifts these numbers.
  std::smatch m;
  std::string rest = out, done;
  // Each round moves the text before the match and its Spanish form into done and searches only
  // what is left, so words already said are not matched a second time.
  while (std::regex_search(rest, m, kFrame)) {
    std::string said;
    // "Expected column name but instead found FROM in SELECT SQL statement" becomes "Se esperaba
    // nombre de columna pero se encontro FROM en la sentencia SQL SELECT". The token found comes
    // from the user's statement and is not translated.
    if (m[2].matched) said = "Se esperaba " + SpanishSqlTerms(m[2].str()) + " pero se encontro " + m[3].str();
    else if (m[4].matched) said = "Falta " + SpanishSqlTerms(m[4].str());
    else said = "Expresion no valida " + m[5].str();
    done += m.prefix().str() + said + " en " + SpanishSqlPlace(m[6].str());
    // m points into rest, so prefix and groups have to be read before this assignment, and nothing
    // may be read from m after it. The pattern's lookahead leaves " at line" or the line break in
    // the suffix.
    rest = m.suffix().str();
  }
  out = done + rest;
  // A fault of its own followed by where it was met (" in SQL statement").
  static const std::regex kTail(R"( in ((?:[A-Z][A-Z ]*? )?SQL statement|filter expression)(?= at line| en la linea|$|\n))");
  // Both work strings are reset, because the next pattern has to see the whole text again, with
  // the changes made so far.
  rest = out, done.clear();
  while (std::regex_search(rest, m, kTail)) {
    // Finishes what kFaults began: "Invalid column expression in SQL statement" arrives here as
    // "Expresion de columna no valida in SQL statement" and leaves as "Expresion de columna no
    // valida en la sentencia SQL".
    done += m.prefix().str() + " en " + SpanishSqlPlace(m[1].str());
    rest = m.suffix().str();
  }
  out = done + rest;
  // What a floating point operation failed in.
  static const std::regex kFloat(R"(Invalid floating point operation in ([^\n]*?)(?= en |$|\n))");
  // Has to run after kTail, since kFloat ends the operation's name at " en ", the word kTail puts
  // before a place. "Invalid floating point operation in numeric expression in SELECT SQL
  // statement" ends up as "Operacion de punto flotante no valida en expresion numerica en la
  // sentencia SQL SELECT". The case of SUM was already replaced by kFaults.
  rest = out, done.clear();
  while (std::regex_search(rest, m, kFloat)) {
    done += m.prefix().str() + "Operacion de punto flotante no valida en " + SpanishSqlTerms(m[1].str());
    rest = m.suffix().str();
  }
  out = done + rest;
  // What a whole-number operation overflowed in.
  static const std::regex kOverflow(R"(Arithmetic overflow in ([^\n]*?)(?= en |$|\n))");
  // Depends on kTail in the same way: "Arithmetic overflow in integer arithmetic in UPDATE SQL
  // statement" becomes "Desbordamiento aritmetico en aritmetica entera en la sentencia SQL
  // UPDATE".
  rest = out, done.clear();
  while (std::regex_search(rest, m, kOverflow)) {
    done += m.prefix().str() + "Desbordamiento aritmetico en " + SpanishSqlTerms(m[1].str());
    rest = m.suffix().str();
  }
  // When nothing matched in this last pass, done is empty and rest is the whole text.
  return done + rest;
}

// The data layer's own texts (a dataset, a field, a query).
std::string SpanishDataWords(std::string out) {
  // These go ahead of the SQL patterns, which run at the end of this function. "Missing table name
  // in SQL statement" gets its fixed Spanish here, and only " in SQL statement" is left for kTail.
  static const std::pair<const char*, const char*> kFixed[] = {
      {"Cannot modify a read-only dataset", "No se puede cambiar un conjunto de datos de solo lectura"},
      {"Cannot perform this operation on a closed database", "No se puede hacer esto con la base de datos cerrada"},
      {"Cannot perform this operation on a closed dataset", "No se puede hacer esto con los datos cerrados"},
      {"Cannot perform this operation on an empty dataset", "No se puede hacer esto sin registros"},
      {"Cannot perform this operation on an open database", "No se puede hacer esto con la base de datos abierta"},
      {"Cannot perform this operation on an open dataset", "No se puede hacer esto con los datos abiertos"},
      {"Dataset is not in edit or insert mode", "Los datos no se estan editando ni agregando"},
      {"No SQL statement available", "No hay sentencia SQL"},
      {"SQL statements are not available", "No hay sentencias SQL"},
      {"Field index out of range", "Numero de campo fuera de rango"},
      {"Missing table name", "Falta el nombre de la tabla"},
  };
  // The next search starts one character behind the start of the replacement. That ends only
  // because no Spanish text here contains its own English one; a new entry must keep to this.
  for (const auto& [english, spanish] : kFixed)
    for (std::size_t at = out.find(english); at != std::string::npos; at = out.find(english, at + 1))
      out.replace(at, std::strlen(english), spanish);
  // Order counts where one pattern is the beginning of another: "is not a valid date and time"
  // stands before "is not a valid date", which would leave "and time" behind. The groups for
  // quoted names shut out the quote and the line break, so a name cannot run on into the next one
  // or onto another line. An optional group that is not there, such as "PDF ", is put back as
  // nothing.
  static const std::pair<std::regex, const char*> kNamed[] = {
      {std::regex("Field '([^'\\n]*)' not found"), "No se encontro el campo '$1'"},
      {std::regex("Index '([^'\\n]*)' not found"), "No se encontro el indice '$1'"},
      {std::regex("Parameter '([^'\\n]*)' not found"), "No se encontro el parametro '$1'"},
      {std::regex("Type mismatch for field '([^'\\n]*)'"), "El tipo no coincide en el campo '$1'"},
      // The values the data layer cannot read.
      // The reports' and the forms' own failures.
      {std::regex("Report template \"([^\"\\n]*)\" already exists"), "La plantilla de reporte \"$1\" ya existe"},
      {std::regex("Report template name \"([^\"\\n]*)\" is longer than the ([0-9]+) characters RepName holds"),
       "El nombre de plantilla \"$1\" tiene mas de los $2 caracteres que admite RepName"},
      {std::regex("Report template \"([^\"\\n]*)\" is damaged: "), "La plantilla de reporte \"$1\" esta danada: "},
      {std::regex("Report template \"([^\"\\n]*)\" has format ([0-9]+), newer than this program reads \\(([0-9]+)\\)"),
       "La plantilla de reporte \"$1\" tiene el formato $2, mas nuevo que el que lee este programa ($3)"},
      {std::regex("The report table has no RepName and Report fields"),
       "La tabla de reportes no tiene los campos RepName y Report"},
      {std::regex("Report \"([^\"\\n]*)\" has no component \"([^\"\\n]*)\""),
       "El reporte \"$1\" no tiene el componente \"$2\""},
      {std::regex("Report \"([^\"\\n]*)\" has no band \"([^\"\\n]*)\""), "El reporte \"$1\" no tiene la banda \"$2\""},
      {std::regex("no file name for the PDF"), "falta el nombre del archivo PDF"},
      {std::regex("item \"([^\"\\n]*)\": "), "elemento \"$1\": "},
      {std::regex("the dataset is not open"), "los datos no estan abiertos"},
      {std::regex("field \"([^\"\\n]*)\" holds no BMP, JPEG or PNG picture"),
       "el campo \"$1\" no tiene una imagen BMP, JPEG o PNG"},
      // A calculation's formula that cannot be read or worked out.
      {std::regex("formula \"([^\"\\n]*)\": a text cannot be negative"), "formula \"$1\": un texto no puede ser negativo"},
      {std::regex("formula \"([^\"\\n]*)\": arithmetic on a text"), "formula \"$1\": cuentas con un texto"},
      {std::regex("formula \"([^\"\\n]*)\": a division by zero"), "formula \"$1\": una division por cero"},
      {std::regex("formula \"([^\"\\n]*)\": unexpected \"(.)\" at character ([0-9]+)"),
       "formula \"$1\": \"$2\" inesperado en el caracter $3"},
      {std::regex("formula \"([^\"\\n]*)\": a value is missing at character ([0-9]+)"),
       "formula \"$1\": falta un valor en el caracter $2"},
      {std::regex("formula \"([^\"\\n]*)\": \"\\)\" is missing at character ([0-9]+)"),
       "formula \"$1\": falta \")\" en el caracter $2"},
      {std::regex("formula \"([^\"\\n]*)\": the text is not closed at character ([0-9]+)"),
       "formula \"$1\": el texto no esta cerrado en el caracter $2"},
      {std::regex("formula \"([^\"\\n]*)\": \"([^\"\\n]*)\" is not a number at character ([0-9]+)"),
       "formula \"$1\": \"$2\" no es un numero en el caracter $3"},
      // Bar codes, pictures and print jobs.
      {std::regex("(Code 39|Code 128) bar code with no data"), "Codigo de barras $1 sin datos"},
      {std::regex("no memory for a bar code"), "no hay memoria para un codigo de barras"},
      {std::regex("(Code 39|Code 128) cannot encode \"([^\"\\n]*)\": "), "$1 no puede codificar \"$2\": "},
      {std::regex("(Code 39|Code 128) cannot draw \"([^\"\\n]*)\": "), "$1 no puede dibujar \"$2\": "},
      {std::regex("No temporary folder for the window's picture"),
       "No hay carpeta temporal para la imagen de la ventana"},
      {std::regex("No picture of the window \"([^\"\\n]*)\""), "No hay imagen de la ventana \"$1\""},
      {std::regex("No temporary folder for the preview"), "No hay carpeta temporal para la vista previa"},
      {std::regex("The preview picture cannot be written"), "La imagen de la vista previa no se puede escribir"},
      {std::regex("No temporary file for the print job \"([^\"\\n]*)\""),
       "No hay archivo temporal para el trabajo de impresion \"$1\""},
      {std::regex("The print job \"([^\"\\n]*)\" could not be written"),
       "El trabajo de impresion \"$1\" no se pudo escribir"},
      {std::regex("Report \"([^\"\\n]*)\": "), "Reporte \"$1\": "},
      {std::regex("Report template \"([^\"\\n]*)\" not found"), "No se encontro la plantilla de reporte \"$1\""},
      {std::regex("picture file \"([^\"\\n]*)\" cannot be read"), "el archivo de imagen \"$1\" no se puede leer"},
      {std::regex("picture file \"([^\"\\n]*)\" is not a BMP, JPEG or PNG picture"),
       "el archivo de imagen \"$1\" no es una imagen BMP, JPEG o PNG"},
      {std::regex("rich text file \"([^\"\\n]*)\" cannot be read"), "el archivo de texto \"$1\" no se puede leer"},
      {std::regex("field \"([^\"\\n]*)\" has no open dataset"), "el campo \"$1\" no tiene datos abiertos"},
      {std::regex("field \"([^\"\\n]*)\" is not in the dataset"), "el campo \"$1\" no esta en los datos"},
      {std::regex("event \"([^\"\\n]*)\" is not bound"), "el evento \"$1\" no esta asignado"},
      {std::regex("The printer \"([^\"\\n]*)\" is not available\\."), "La impresora \"$1\" no esta disponible."},
      {std::regex("The (PDF )?file \"([^\"\\n]*)\" cannot be written"), "El archivo $1\"$2\" no se puede escribir"},
      {std::regex("Cannot open file \"([^\"\\n]*)\""), "No se puede abrir el archivo \"$1\""},
      {std::regex("\"([^\"\\n]*)\" is not a mail address\\."), "\"$1\" no es una direccion de correo."},
      {std::regex("'([^'\\n]*)' is not a valid integer value"), "'$1' no es un numero entero valido"},
      {std::regex("'([^'\\n]*)' is not a valid floating point value"), "'$1' no es un numero valido"},
      {std::regex("'([^'\\n]*)' is not a valid date and time"), "'$1' no es una fecha y hora valida"},
      {std::regex("'([^'\\n]*)' is not a valid date"), "'$1' no es una fecha valida"},
      {std::regex("'([^'\\n]*)' is not a valid time"), "'$1' no es una hora valida"},
      {std::regex("'([^'\\n]*)' is not a valid boolean"), "'$1' no es un valor de si o no valido"},
      {std::regex("([^\\n]*?) is not a valid value for field '([^'\\n]*)'\\. The allowed range is ([^\\n]*?) to "
                  "([^\\n ]*)"),
       "$1 no es un valor valido para el campo '$2'. Lo permitido va de $3 a $4"},
  };
  // With the last pattern, "15 is not a valid value for field 'Qty'. The allowed range is 1 to 10"
  // becomes "15 no es un valor valido para el campo 'Qty'. Lo permitido va de 1 a 10". The upper
  // limit ends at the first blank.
  for (const auto& [pattern, spanish] : kNamed) out = std::regex_replace(out, pattern, spanish);
  // What is damaged in a template, after the frame said above.
  static const std::pair<const char*, const char*> kDamage[] = {
      {"no format version", "falta la version de formato"},
      {"format version ", "version de formato "},
      {"not a template object", "no es un objeto de plantilla"},
      {"margins are four numbers: left, top, right, bottom",
       "los margenes son cuatro numeros: izquierdo, superior, derecho, inferior"},
      {"page size", "tamano de pagina"},
      {"column count", "numero de columnas"},
      {"a data set that is not an object", "un conjunto de datos que no es un objeto"},
      {"no bands", "no tiene bandas"},
      {"a band that is not an object", "una banda que no es un objeto"},
      {"an item that is not an object", "un elemento que no es un objeto"},
      {"a group band without a group field", "una banda de grupo sin campo de grupo"},
      {"a calculated item without an event or a formula", "un calculo sin evento ni formula"},
      {"an item without a kind", "un elemento sin tipo"},
      {" without a kind", " sin tipo"},
      {"a negative height", "un alto negativo"},
      {"a negative size", "un tamano negativo"},
      {": no field", ": sin campo"},
      {"unknown var ", "variable desconocida "},
      {"unknown ", "desconocido: "},
  };
  // These are the closing words of the damaged-template entry in kNamed. The two have to stay
  // alike, and this loop has to run after those replacements, or the details are not found.
  static const std::string kDamaged = "esta danada: ";
  for (std::size_t at = out.find(kDamaged); at != std::string::npos; at = out.find(kDamaged, at + 1)) {
    // A detail runs to the end of its line; std::min turns the npos of a last line without a break
    // into the end of the text.
    const std::size_t from = at + kDamaged.size(), to = std::min(out.find('\n', from), out.size());
    std::string what = out.substr(from, to - from);
    // Each entry is used at most once in a detail, at its first place. Longer phrases come first
    // here too: with "unknown " ahead of "unknown var ", the text "unknown var X" would become
    // "desconocido: var X".
    for (const auto& [english, spanish] : kDamage)
      if (const std::size_t w = what.find(english); w != std::string::npos) what.replace(w, std::strlen(english), spanish);
    // The detail may have changed its length, so from and to are worked out again for each clause
    // and not carried over to the next round.
    out.replace(from, to - from, what);
  }
  // The SQL step belongs to this function, so a caller gets both sets of words with one call and
  // must not expect SQL text to be still in English.
  return SpanishSqlWords(out);
}

// Says everything except marked engine errors, in three steps: data layer and SQL words, file
// system lead-ins, C library texts. It serves the text around the marks and also the values inside
// an engine error, which may be whole messages of another layer. Text without a known phrase,
// empty text included, comes back unchanged.
std::string SpanishSystemWords(const std::string& text) {
  std::string out = SpanishDataWords(text);
  // The file system's own lead-in ("filesystem error: cannot copy: ...").
  static const std::pair<const char*, const char*> kLeads[] = {
      {"filesystem error: ", "Error del sistema de archivos: "},
      {"cannot create directories: ", "no se pudo crear la carpeta: "},
      {"cannot create directory: ", "no se pudo crear la carpeta: "},
      {"cannot copy file: ", "no se pudo copiar el archivo: "},
      {"cannot copy: ", "no se pudo copiar: "},
      {"cannot remove all: ", "no se pudo borrar: "},
      {"cannot remove: ", "no se pudo borrar: "},
      {"cannot rename: ", "no se pudo renombrar: "},
      {"cannot get file status: ", "no se pudo leer el archivo: "},
      {"status: ", "no se pudo leer el archivo: "},
      {"cannot resize: ", "no se pudo cambiar el tamano: "},
      {"directory iterator cannot open directory: ", "no se pudo abrir la carpeta: "},
      {"cannot set permissions: ", "no se pudieron poner los permisos: "},
  };
  // "cannot get file status: " has to come before "status: ", which is its tail; the other way
  // round "cannot get file" would be left in English. As above, no Spanish lead-in may contain its
  // own English one.
  for (const auto& [english, spanish] : kLeads)
    for (std::size_t at = out.find(english); at != std::string::npos; at = out.find(english, at + 1))
      out.replace(at, std::strlen(english), spanish);
  // With an English C library, "filesystem error: cannot copy: No such file or directory" has its
  // two lead-ins replaced above and its last part here: "Error del sistema de archivos: no se pudo
  // copiar: No existe el archivo o la carpeta (error del sistema 2)".
  for (const auto& [english, number] : SystemTexts()) {
    // The body moves at itself, so the loop's step searches on from there, behind either the
    // replacement or the rejected find.
    for (std::size_t at = out.find(english); at != std::string::npos; at = out.find(english, at)) {
      const std::size_t end = at + english.size();
      // Whole texts only, not a part of a longer word.
      if ((at > 0 && IsLetter(out[at - 1])) || (end < out.size() && IsLetter(out[end]))) {
        at = end;
        continue;
      }
      // A number that has a library text but no Spanish one loses the library's words and becomes
      // the general phrase; on Linux 71 gives "Error del sistema (error del sistema 71)". The
      // number then is all that identifies the error.
      const std::string spanish = SpanishSystemError(number);
      out.replace(at, english.size(), spanish);
      // Without this jump the loop could find the text again inside its own replacement and not
      // end, for instance where the C library already speaks Spanish and uses the same words as
      // the table.
      at += spanish.size();
    }
  }
  return out;
}

}  // namespace

// An empty result means the code has no Spanish text; SpanishEngineError tests for it and falls
// back on the number. The placeholders {n} are still in the text and have to be filled in by the
// caller.
std::string SpanishEngineFormat(int code) {
  const auto& table = SpanishEngineTable();
  auto it = table.find(code);
  return it == table.end() ? std::string() : std::string(it->second);
}

// The number always follows the words, so EACCES on Linux reads "Permiso denegado (error del
// sistema 13)" and can be looked up even where the words are general.
std::string SpanishSystemError(int errnum) {
  const auto& table = SpanishSystemTable();
  auto it = table.find(errnum);
  const std::string what = it == table.end() ? std::string("Error del sistema") : std::string(it->second);
  return what + " (error del sistema " + std::to_string(errnum) + ")";
}

// Builds the result from alternating stretches: text before a mark, the marked error, and so on to
// the end. Line breaks are kept, so a message of several lines stays one.
std::string SpanishErrorWords(const std::string& text) {
  static const std::string kMark = "KDB Engine Error # ";
  std::string out;
  std::size_t from = 0;
  // from is the end of what has been said and the place where the next search starts.
  // SpanishEngineError covers at least the mark, so from grows in each round and the loop ends.
  for (std::size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, from)) {
    // This stretch is translated alone, so no pattern can reach across a mark, and the end-of-text
    // test in the SQL patterns also holds just before one.
    out += SpanishSystemWords(text.substr(from, at - from));
    std::size_t length = 0;
    out += SpanishEngineError(text, at, length);
    from = at + length;
  }
  // Covers what follows the last mark, or the whole text if there was none.
  out += SpanishSystemWords(text.substr(from));
  return out;
}

// The language is asked for on each call, so the answer is that of the moment the text is worded.
// With English screens the text is returned untouched.
std::string WordsOfErrors(const std::string& text) { return EnglishScreens() ? text : SpanishErrorWords(text); }

// Takes only the text of e.what(), so an exception thrown by any layer is handled alike, and the
// kind of error is recognised by its words alone.
std::string ScreenErrorText(const std::exception& e) { return WordsOfErrors(e.what()); }

// Hands the dialogs the function and not a finished text, so the language is chosen when a message
// passes through it and not when this runs.
void InstallErrorWording() { ui::SetMessageWording(WordsOfErrors); }

}  // namespace app
