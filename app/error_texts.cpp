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
  static const std::vector<std::pair<std::string, int>> texts = [] {
    std::vector<std::pair<std::string, int>> v;
    for (int n = 1; n < 134; ++n) {
      const char* s = std::strerror(n);
      if (s == nullptr || std::string_view(s).starts_with("Unknown error")) continue;
      v.emplace_back(s, n);
    }
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return v;
  }();
  return texts;
}

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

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
  std::string pattern;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'u')) {
      const bool last = i + 2 >= format.size();
      pattern += format[i + 1] == 'u' ? "([0-9]+)" : last ? "([^\\n]*)" : "([^\\n]*?)";
      ++i;
    } else {
      pattern += RegexEscape(std::string_view(&format[i], 1));
    }
  }
  return std::regex(pattern);
}

std::string Fill(const std::string& format, const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '{' && i + 2 < format.size() && format[i + 2] == '}' && format[i + 1] >= '1' && format[i + 1] <= '9') {
      const std::size_t n = std::size_t(format[i + 1] - '1');
      if (n < values.size()) out += values[n];
      i += 2;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string SpanishSystemWords(const std::string& text);

// One engine error at `at` (its "KDB Engine Error # " mark) said in Spanish;
// `length` is how much of `text` it covered.
std::string SpanishEngineError(const std::string& text, std::size_t at, std::size_t& length) {
  static const std::string kMark = "KDB Engine Error # ";
  std::size_t p = at + kMark.size();
  std::size_t digits = p;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == p) {
    length = kMark.size();
    return "Error del motor de datos # ";
  }
  const int code = std::stoi(text.substr(p, digits - p));
  std::string out = "Error del motor de datos # " + std::to_string(code);
  p = digits;
  if (p < text.size() && text[p] == ' ') ++p;
  length = p - at;
  const char* english = kdb::ErrorFormat(static_cast<std::uint16_t>(code));
  const std::string spanish = SpanishEngineFormat(code);
  if (english == nullptr || spanish.empty()) {
    // A code without a text of its own (or a remote one a local engine
    // never raises): the number says it.
    static const std::string kUnknown = "An unknown error occurred";
    static const std::string kRemote = "A remote connection or server administration error occurred";
    for (const std::string* known : {&kUnknown, &kRemote})
      if (text.compare(p, known->size(), *known) == 0) {
        length += known->size();
        return out + (known == &kUnknown ? ": error desconocido" : ": error de conexion remota");
      }
    return out + ": ";
  }
  std::smatch m;
  const std::string rest = text.substr(p);
  if (!std::regex_search(rest, m, EnglishPattern(english), std::regex_constants::match_continuous))
    return out + ": ";  // cut short: the engine's own words follow as they are
  std::vector<std::string> values;
  // A value may be another layer's words (the SQL parser's message).
  for (std::size_t i = 1; i < m.size(); ++i) values.push_back(SpanishSystemWords(m[i].str()));
  out += ": " + Fill(spanish, values);
  length += std::size_t(m.length(0));
  // What the engine adds after its text: the damaged record, and what to do
  // about damage a writer met.
  static const std::regex kRecord(R"( \(physical record # ([0-9]+)\))");
  if (std::regex_search(text.cbegin() + std::ptrdiff_t(at + length), text.cend(), m, kRecord,
                        std::regex_constants::match_continuous)) {
    out += " (registro fisico # " + m[1].str() + ")";
    length += std::size_t(m.length(0));
  }
  static const std::string kRefused = "; the change was refused: repair the table (REPAIR TABLE or kdbrepair)";
  if (text.compare(at + length, 2, ": ") == 0) {
    const std::size_t refused = text.find(kRefused, at + length);
    if (refused != std::string::npos && text.find('\n', at + length) > refused) {
      out += ": " + text.substr(at + length + 2, refused - at - length - 2) +
             "; se rechazo el cambio: repare la tabla (REPAIR TABLE o kdbrepair)";
      length = refused + kRefused.size() - at;
    }
  }
  return out;
}

// The data layer's own texts (a dataset, a field, a query).
std::string SpanishDataWords(std::string out) {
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
  for (const auto& [english, spanish] : kFixed)
    for (std::size_t at = out.find(english); at != std::string::npos; at = out.find(english, at + 1))
      out.replace(at, std::strlen(english), spanish);
  static const std::pair<std::regex, const char*> kNamed[] = {
      {std::regex("Field '([^'\\n]*)' not found"), "No se encontro el campo '$1'"},
      {std::regex("Index '([^'\\n]*)' not found"), "No se encontro el indice '$1'"},
      {std::regex("Parameter '([^'\\n]*)' not found"), "No se encontro el parametro '$1'"},
      {std::regex("Type mismatch for field '([^'\\n]*)'"), "El tipo no coincide en el campo '$1'"},
      // The values the data layer cannot read.
      // The reports' and the forms' own failures.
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
  for (const auto& [pattern, spanish] : kNamed) out = std::regex_replace(out, pattern, spanish);
  // The SQL parser's frame: "Expected <what> but instead found <token> in
  // <where>"; what it expected names keywords (kept) or kinds of term.
  static const std::regex kExpected("Expected ([^\\n]*?) but instead found ([^\\n]*?) in ([^\\n]*?)( en la linea|$|\\n)");
  std::smatch m;
  std::string rest = out, done;
  while (std::regex_search(rest, m, kExpected)) {
    std::string what = m[1].str(), where = m[3].str();
    static const std::pair<const char*, const char*> kKinds[] = {
        {", or ", ", o "}, {" or ", " o "}, {"numeric expression", "expresion numerica"},
        {"character constant", "constante de texto"}, {"expression", "expresion"}, {"identifier", "identificador"},
        {"a math function", "una funcion matematica"}, {"SQL data type", "tipo de dato SQL"},
        {"SQL statement", "la sentencia SQL"}, {"query", "la consulta"}, {"filter", "el filtro"}};
    for (const auto& [english, spanish] : kKinds) {
      for (std::size_t at = what.find(english); at != std::string::npos; at = what.find(english, at + std::strlen(spanish)))
        what.replace(at, std::strlen(english), spanish);
      if (where == english) where = spanish;
    }
    done += m.prefix().str() + "Se esperaba " + what + " pero se encontro " + m[2].str() + " en " + where + m[4].str();
    rest = m.suffix().str();
  }
  return done + rest;
}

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
  for (const auto& [english, spanish] : kLeads)
    for (std::size_t at = out.find(english); at != std::string::npos; at = out.find(english, at + 1))
      out.replace(at, std::strlen(english), spanish);
  for (const auto& [english, number] : SystemTexts()) {
    for (std::size_t at = out.find(english); at != std::string::npos; at = out.find(english, at)) {
      const std::size_t end = at + english.size();
      // Whole texts only, not a part of a longer word.
      if ((at > 0 && IsLetter(out[at - 1])) || (end < out.size() && IsLetter(out[end]))) {
        at = end;
        continue;
      }
      const std::string spanish = SpanishSystemError(number);
      out.replace(at, english.size(), spanish);
      at += spanish.size();
    }
  }
  return out;
}

}  // namespace

std::string SpanishEngineFormat(int code) {
  const auto& table = SpanishEngineTable();
  auto it = table.find(code);
  return it == table.end() ? std::string() : std::string(it->second);
}

std::string SpanishSystemError(int errnum) {
  const auto& table = SpanishSystemTable();
  auto it = table.find(errnum);
  const std::string what = it == table.end() ? std::string("Error del sistema") : std::string(it->second);
  return what + " (error del sistema " + std::to_string(errnum) + ")";
}

std::string SpanishErrorWords(const std::string& text) {
  static const std::string kMark = "KDB Engine Error # ";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, from)) {
    out += SpanishSystemWords(text.substr(from, at - from));
    std::size_t length = 0;
    out += SpanishEngineError(text, at, length);
    from = at + length;
  }
  out += SpanishSystemWords(text.substr(from));
  return out;
}

std::string WordsOfErrors(const std::string& text) { return EnglishScreens() ? text : SpanishErrorWords(text); }

std::string ScreenErrorText(const std::exception& e) { return WordsOfErrors(e.what()); }

void InstallErrorWording() { ui::SetMessageWording(WordsOfErrors); }

}  // namespace app
