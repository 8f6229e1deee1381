// The template form's XML document through the system's own DOM document ("Msxml2.DOMDocument",
// else "MSXML.DOMDocument"), reached over COM.
#include <msxml2.h>
#include <oleauto.h>
#include <windows.h>

#include <utility>

#include "core/win32_text.h"
#include "templates/xml_dom.h"

namespace korund {
namespace {

// The interfaces used, by their identifiers (not every toolchain's import library has them).
constexpr IID kIID_IXMLDOMDocument = {
    0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
// The second document interface, asked for in Configure only to set the selection language and the
// depth limit. A DOM that lacks it still loads, with both properties left at their defaults.
constexpr IID kIID_IXMLDOMDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
// Asked for in ElementOf, so that each selected node that is not an element is dropped.
constexpr IID kIID_IXMLDOMElement = {
    0x2933bf86, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// One reference to a COM object, released with the holder.
template <class T>
class TRef {
 public:
  TRef() = default;
  // Takes over a reference the caller already holds, with no AddRef, so the destructor's Release
  // balances it.
  explicit TRef(T* object) : FObject(object) {}
  TRef(const TRef& other) : FObject(other.FObject) {
    if (FObject) FObject->AddRef();
  }
  // Copy-and-swap: the argument is either an AddRef'd copy or a moved temporary. After the swap,
  // `other` holds the old object, and its destructor releases that object.
  TRef& operator=(TRef other) {
    std::swap(FObject, other.FObject);
    return *this;
  }
  ~TRef() {
    if (FObject) FObject->Release();
  }
  T* operator->() const { return FObject; }
  T* get() const { return FObject; }
  // Releases any object held before handing out the slot, so a COM out-parameter written into it
  // does not leak the earlier reference. The pointer written there is owned as it is, with no
  // AddRef.
  T** put() {
    *this = TRef();
    return &FObject;
  }
  explicit operator bool() const { return FObject != nullptr; }

 private:
  T* FObject = nullptr;
};

// A string handed to the DOM, freed afterwards.
class TBstr {
 public:
  // The UTF-8 text is widened, then copied by SysAllocString. The temporary wide string lives
  // until the end of this full expression, which is after the copy.
  explicit TBstr(const std::string& text) : FText(SysAllocString(WideFromUtf8(text).c_str())) {}
  ~TBstr() { SysFreeString(FText); }
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;
  // Converts implicitly, so a TBstr temporary can be passed where a BSTR argument is expected; it
  // lives until the end of the call's full expression.
  operator BSTR() const { return FText; }

 private:
  BSTR FText;
};

// Takes ownership of a BSTR returned by the DOM. It converts SysStringLen characters, so the text
// may hold embedded nulls; a null BSTR gives empty text. The BSTR is then freed.
std::string TakeText(BSTR text) {
  std::string result = text ? Utf8FromWide(std::wstring_view(text, SysStringLen(text))) : "";
  SysFreeString(text);
  return result;
}

// Keeps COM initialised on this thread while a document is read; a host that initialised it
// already (in any mode) keeps its own.
class TComScope {
 public:
  // Only a successful CoInitializeEx (S_OK or S_FALSE) is balanced by CoUninitialize. A thread
  // already in another apartment mode fails with RPC_E_CHANGED_MODE, and then nothing is undone.
  TComScope() : FInitialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~TComScope() {
    if (FInitialised) CoUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

 private:
  bool FInitialised;
};

std::vector<std::unique_ptr<TXmlElement>> ElementsOf(IXMLDOMNodeList* list);

class TDomElement : public TXmlElement {
 public:
  explicit TDomElement(TRef<IXMLDOMElement> element) : FElement(std::move(element)) {}

  std::string Attribute(const char* name) const override {
    VARIANT value;
    VariantInit(&value);
    std::string text;
    // Only S_OK with a BSTR gives text. S_FALSE, which means the attribute is absent, and any
    // other type both give empty text. VariantClear frees whatever was returned in either case.
    if (FElement->getAttribute(TBstr(name), &value) == S_OK && value.vt == VT_BSTR)
      text = Utf8FromWide(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
    VariantClear(&value);
    return text;
  }

  std::vector<std::unique_ptr<TXmlElement>> Descendants(const char* name) const override {
    TRef<IXMLDOMNodeList> list;
    // Both the HRESULT and the list pointer are checked before use. The path is relative to this
    // element, so only its own descendants match.
    if (FAILED(FElement->selectNodes(TBstr(std::string(".//") + name), list.put())) || !list)
      return {};
    return ElementsOf(list.get());
  }

 private:
  TRef<IXMLDOMElement> FElement;
};

std::unique_ptr<TXmlElement> ElementOf(IXMLDOMNode* node) {
  TRef<IXMLDOMElement> element;
  // Gives null for a null node and for a node that is not an element, because QueryInterface fails
  // for those.
  if (node == nullptr ||
      FAILED(node->QueryInterface(kIID_IXMLDOMElement, reinterpret_cast<void**>(element.put()))))
    return nullptr;
  return std::make_unique<TDomElement>(std::move(element));
}

std::vector<std::unique_ptr<TXmlElement>> ElementsOf(IXMLDOMNodeList* list) {
  std::vector<std::unique_ptr<TXmlElement>> elements;
  long count = 0;
  // A failed length gives an empty list. An item that cannot be fetched, or is not an element, is
  // skipped, so the result can be shorter than the node list.
  if (FAILED(list->get_length(&count))) return elements;
  for (long i = 0; i < count; ++i) {
    TRef<IXMLDOMNode> node;
    if (FAILED(list->get_item(i, node.put()))) continue;
    if (auto element = ElementOf(node.get())) elements.push_back(std::move(element));
  }
  return elements;
}

class TDomDocument : public TXmlDocument {
 public:
  // Each document keeps its own COM initialisation, taken on the thread that constructs it.
  explicit TDomDocument(TRef<IXMLDOMDocument> document) : FDocument(std::move(document)) {}

  std::unique_ptr<TXmlElement> FirstElement(const char* name) const override {
    TRef<IXMLDOMNode> node;
    // When nothing matches, selectSingleNode succeeds with a null node, and ElementOf turns that
    // into null.
    if (FAILED(FDocument->selectSingleNode(TBstr(std::string("//") + name), node.put())))
      return nullptr;
    return ElementOf(node.get());
  }

 private:
  TComScope FCom;  // before the document: released after it
  TRef<IXMLDOMDocument> FDocument;
};

TRef<IXMLDOMDocument> NewDocument() {
  TRef<IXMLDOMDocument> document;
  // Tries the progIDs in order. A progID that is not registered, or a class that fails to create,
  // moves on to the next one. The result is null when both fail.
  for (const wchar_t* progID : {L"Msxml2.DOMDocument", L"MSXML.DOMDocument"}) {
    CLSID classID;
    if (FAILED(CLSIDFromProgID(progID, &classID))) continue;
    if (SUCCEEDED(CoCreateInstance(classID, nullptr, CLSCTX_INPROC_SERVER, kIID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(document.put()))))
      return document;
  }
  return TRef<IXMLDOMDocument>();
}

// XPath for the paths (the older selection language reads them the same), no external
// entities, and the nesting limit of the template form.
void Configure(IXMLDOMDocument* document, int maxDepth) {
  // Synchronous loading, so load returns only once the whole document has been read and `loaded`
  // gives its outcome.
  document->put_async(VARIANT_FALSE);
  document->put_validateOnParse(VARIANT_FALSE);
  document->put_resolveExternals(VARIANT_FALSE);
  TRef<IXMLDOMDocument2> document2;
  // Without the second interface the defaults stay in place: no XPath setting and no depth limit.
  if (FAILED(document->QueryInterface(kIID_IXMLDOMDocument2,
                                      reinterpret_cast<void**>(document2.put()))))
    return;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(L"XPath");
  document2->setProperty(TBstr("SelectionLanguage"), value);
  // Frees the BSTR before `value` is reused for the integer, which needs no clearing.
  VariantClear(&value);
  value.vt = VT_I4;
  value.lVal = maxDepth;
  document2->setProperty(TBstr("MaxElementDepth"), value);
}

std::string ParseErrorText(IXMLDOMDocument* document) {
  TRef<IXMLDOMParseError> parseError;
  BSTR reason = nullptr;
  if (SUCCEEDED(document->get_parseError(parseError.put())) && parseError)
    parseError->get_reason(&reason);
  std::string text = TakeText(reason);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

}  // namespace

std::unique_ptr<TXmlDocument> LoadXmlDocument(const std::string& source, bool isFile, int maxDepth,
                                              std::string& error) {
  // Keeps COM initialised while the document is created and loaded, including when loading fails.
  // A document that loads holds its own scope from then on.
  TComScope com;
  TRef<IXMLDOMDocument> document = NewDocument();
  if (!document) {
    error = "Ошибка шаблона: нет XML-документа системы (Msxml2.DOMDocument)";
    return nullptr;
  }
  Configure(document.get(), maxDepth);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  HRESULT hr;
  if (isFile) {
    VARIANT path;
    VariantInit(&path);
    // load takes its path as a VARIANT. VariantClear frees the BSTR placed in it.
    path.vt = VT_BSTR;
    path.bstrVal = SysAllocString(WideFromUtf8(source).c_str());
    hr = document->load(path, &loaded);
    VariantClear(&path);
  } else {
    hr = document->loadXML(TBstr(source), &loaded);
  }
  // A document that does not load has no nodes, not the part read before the fault.
  if (FAILED(hr) || loaded != VARIANT_TRUE) {
    error = "Ошибка шаблона: XML не читается: " + ParseErrorText(document.get());
    return nullptr;
  }
  return std::make_unique<TDomDocument>(std::move(document));
}

}  // namespace korund
