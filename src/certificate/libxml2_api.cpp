#include "libxml2_api.h"

#include "runtime_library.h"
#include "wzk_build_info.h"

namespace {

// The member and the library's function are one name, written once.
#define WZK_BIND(name) library.bind(api.name, #name)

libxml2_api load_libxml2() {
  const runtime_library library(WZK_LIBXML2_SONAME);
  libxml2_api api{};
  WZK_BIND(xmlInitParser);
  WZK_BIND(xmlBufferCreate);
  WZK_BIND(xmlBufferFree);
  WZK_BIND(xmlBufferContent);
  WZK_BIND(xmlBufferLength);
  WZK_BIND(xmlNewTextWriterMemory);
  WZK_BIND(xmlFreeTextWriter);
  WZK_BIND(xmlTextWriterSetIndent);
  WZK_BIND(xmlTextWriterSetIndentString);
  WZK_BIND(xmlTextWriterStartDocument);
  WZK_BIND(xmlTextWriterEndDocument);
  WZK_BIND(xmlTextWriterFlush);
  WZK_BIND(xmlTextWriterStartElement);
  WZK_BIND(xmlTextWriterEndElement);
  WZK_BIND(xmlTextWriterWriteAttribute);
  WZK_BIND(xmlTextWriterWriteString);
  // The window writes certificates on a worker thread: the library's
  // global state is set up before any thread uses it.
  api.xmlInitParser();
  return api;
}

#undef WZK_BIND

}  // namespace

const libxml2_api& libxml2() {
  static const libxml2_api api = load_libxml2();
  return api;
}
