// The functions of libxml2 the DCC writer calls, loaded with the library
// when the first DCC is written (see runtime_library.h).
#pragma once

#include <libxml/xmlwriter.h>

struct libxml2_api {
  decltype(&::xmlInitParser) xmlInitParser;
  decltype(&::xmlBufferCreate) xmlBufferCreate;
  decltype(&::xmlBufferFree) xmlBufferFree;
  decltype(&::xmlBufferContent) xmlBufferContent;
  decltype(&::xmlBufferLength) xmlBufferLength;
  decltype(&::xmlNewTextWriterMemory) xmlNewTextWriterMemory;
  decltype(&::xmlFreeTextWriter) xmlFreeTextWriter;
  decltype(&::xmlTextWriterSetIndent) xmlTextWriterSetIndent;
  decltype(&::xmlTextWriterSetIndentString) xmlTextWriterSetIndentString;
  decltype(&::xmlTextWriterStartDocument) xmlTextWriterStartDocument;
  decltype(&::xmlTextWriterEndDocument) xmlTextWriterEndDocument;
  decltype(&::xmlTextWriterFlush) xmlTextWriterFlush;
  decltype(&::xmlTextWriterStartElement) xmlTextWriterStartElement;
  decltype(&::xmlTextWriterEndElement) xmlTextWriterEndElement;
  decltype(&::xmlTextWriterWriteAttribute) xmlTextWriterWriteAttribute;
  decltype(&::xmlTextWriterWriteString) xmlTextWriterWriteString;
};

// libxml2, loaded and its parser state set up on the first call, once for
// every thread. Throws std::runtime_error naming the library and the reason
// when it cannot be loaded; a later call tries again.
const libxml2_api& libxml2();
