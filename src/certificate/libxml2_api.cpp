#include "libxml2_api.h"

#include "runtime_library.h"

namespace {

libxml2_api load_libxml2() {
  const runtime_library library("libxml2.so.2");
  libxml2_api api{};
  library.bind(api.xmlInitParser, "xmlInitParser");
  library.bind(api.xmlBufferCreate, "xmlBufferCreate");
  library.bind(api.xmlBufferFree, "xmlBufferFree");
  library.bind(api.xmlBufferContent, "xmlBufferContent");
  library.bind(api.xmlBufferLength, "xmlBufferLength");
  library.bind(api.xmlNewTextWriterMemory, "xmlNewTextWriterMemory");
  library.bind(api.xmlFreeTextWriter, "xmlFreeTextWriter");
  library.bind(api.xmlTextWriterSetIndent, "xmlTextWriterSetIndent");
  library.bind(api.xmlTextWriterSetIndentString, "xmlTextWriterSetIndentString");
  library.bind(api.xmlTextWriterStartDocument, "xmlTextWriterStartDocument");
  library.bind(api.xmlTextWriterEndDocument, "xmlTextWriterEndDocument");
  library.bind(api.xmlTextWriterFlush, "xmlTextWriterFlush");
  library.bind(api.xmlTextWriterStartElement, "xmlTextWriterStartElement");
  library.bind(api.xmlTextWriterEndElement, "xmlTextWriterEndElement");
  library.bind(api.xmlTextWriterWriteAttribute, "xmlTextWriterWriteAttribute");
  library.bind(api.xmlTextWriterWriteString, "xmlTextWriterWriteString");
  // The window writes certificates on a worker thread: the library's
  // global state is set up before any thread uses it.
  api.xmlInitParser();
  return api;
}

}  // namespace

const libxml2_api& libxml2() {
  static const libxml2_api api = load_libxml2();
  return api;
}
