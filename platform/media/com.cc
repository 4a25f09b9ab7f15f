/*
 * Keeps a process-wide map from class id to factory function, and makes objects by looking up a
 * factory and calling it. The rest are helpers: GUID text in both directions, task memory,
 * length-prefixed strings and variants. The map is reached through one accessor and guarded by one
 * mutex, held just for each lookup or insert. The wide-character GUID functions convert to or from
 * narrow text and leave the formatting and parsing to the std::string pair.
 */
#include "platform/media/com.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Byte order of the struct in memory, not the order of the printed text; the map just needs it to
// be consistent. GUID is exactly 16 bytes, so no padding enters the comparison.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct ClassTable {
  std::mutex lock;
  std::map<GUID, platform::media::ClassFactoryFn, GuidLess> classes;
};

ClassTable& table() {
  static ClassTable* t = new ClassTable;  // never destroyed: used from exit paths
  return *t;
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace platform::media::detail {
void register_builtin_classes();
bool load_server_of(REFCLSID clsid);
}  // namespace platform::media::detail

namespace platform::media {

void register_class(REFCLSID clsid, ClassFactoryFn factory) {
  ClassTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.classes[clsid] = factory;
}

// Looks at the table as it stands: it neither adds the built-in classes nor loads a library, so a
// class that CoCreateInstance could make may still give false.
bool class_registered(REFCLSID clsid) {
  ClassTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.classes.count(clsid) != 0;
}

std::string guid_to_string(REFGUID g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool guid_from_string(const std::string& text, GUID* out) {
  // Exactly 38 characters: braces, 32 hex digits and four dashes in place.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  static const int dashes[] = {9, 14, 19, 24};
  for (int d : dashes)
    if (text[d] != '-') return false;
  std::uint8_t bytes[16];
  int n = 0;
  // Takes two digits per pass: the body consumes the low one and the loop header steps past it.
  // "{1F..." gives hi 1, lo 15 and the byte 0x1F.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '-') {
      bool expected = false;
      for (int d : dashes) expected = expected || static_cast<int>(i) == d;
      if (!expected) return false;
      continue;
    }
    int hi = hex_value(text[i]);
    // The bound keeps the low digit from being read out of the closing brace.
    int lo = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    if (hi < 0 || lo < 0 || n >= 16) return false;
    bytes[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
    ++i;
  }
  if (n != 16) return false;
  GUID g;
  // The text puts the most significant byte first, so the integers are built by shifts, whatever
  // the byte order of the machine. Data4 is plain bytes and is copied.
  g.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  g.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  *out = g;
  return true;
}

}  // namespace platform::media

HRESULT CoInitialize(LPVOID) { return S_OK; }
HRESULT CoInitializeEx(LPVOID, DWORD) { return S_OK; }
void CoUninitialize() {}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  platform::media::detail::register_builtin_classes();
  // The lock ends with the lookup. Loading a library or running a factory under it would deadlock
  // if either called register_class, as the mutex is not recursive.
  auto lookup = [&clsid]() -> platform::media::ClassFactoryFn {
    ClassTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.classes.find(clsid);
    return it != t.classes.end() ? it->second : nullptr;
  };
  platform::media::ClassFactoryFn factory = lookup();
  // Loading the library adds its classes to the table, hence the second lookup.
  if (!factory && platform::media::detail::load_server_of(clsid)) factory = lookup();
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory(outer, riid, ppv);
}

// A request for zero bytes still gets a block, so null means failure alone.
LPVOID CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(LPVOID p) { std::free(p); }

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
  std::string text = platform::media::guid_to_string(guid);
  if (!buffer || size < static_cast<int>(text.size()) + 1) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
  buffer[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_POINTER;
  auto* buffer = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!buffer) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, buffer, 39);
  *text = buffer;
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!text || !clsid) return E_POINTER;
  std::string narrow;
  // Stopping at 40 characters bounds the copy yet still leaves overlong text longer than 38, so
  // the parser rejects it instead of accepting a cut-off prefix.
  for (; *text && narrow.size() < 40; ++text) {
    // Checked before narrowing, which could turn 0x130 into the digit '0' (0x30).
    if (*text > 0x7F) return CO_E_CLASSSTRING;
    narrow.push_back(static_cast<char>(*text));
  }
  return platform::media::guid_from_string(narrow, clsid) ? S_OK : CO_E_CLASSSTRING;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  std::size_t n = std::wcslen(text);
  // The block holds a 32-bit byte count, the characters and a terminator; callers get the address
  // just after the count. With a 4-byte OLECHAR, "abc" stores 12 in a block of 20 bytes.
  auto* block = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) + (n + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  block[0] = static_cast<std::uint32_t>(n * sizeof(OLECHAR));
  auto* s = reinterpret_cast<BSTR>(block + 1);
  std::wmemcpy(s, text, n + 1);
  return s;
}

// Steps back to the count, where the allocation starts, so the pointer must be one that
// SysAllocString returned.
void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<std::uint32_t*>(text) - 1);
}

UINT SysStringLen(BSTR text) {
  return text ? reinterpret_cast<std::uint32_t*>(text)[-1] / sizeof(OLECHAR) : 0;
}

// Overwrites without freeing, so a variant that owns a string goes through VariantClear instead.
void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  // Resetting to VT_EMPTY makes a second clear harmless, as the string is no longer reachable.
  VariantInit(v);
  return S_OK;
}
