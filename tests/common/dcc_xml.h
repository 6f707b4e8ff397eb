// A Digital Calibration Certificate read back with libxml2: parsed strictly
// (a document that is not well-formed is no document) and queried with XPath
// under the prefixes dcc and si.
#pragma once

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

class dcc_xml {
public:
  // Throws std::runtime_error with libxml2's message when text is not well-formed XML.
  explicit dcc_xml(const std::string& text) {
    doc_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), "dcc.xml", nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc_) {
      const xmlError* e = xmlGetLastError();
      throw std::runtime_error(std::string("not well-formed XML: ") + (e && e->message ? e->message : "?"));
    }
    context_ = xmlXPathNewContext(doc_);
    xmlXPathRegisterNs(context_, BAD_CAST "dcc", BAD_CAST "https://ptb.de/dcc");
    xmlXPathRegisterNs(context_, BAD_CAST "si", BAD_CAST "https://ptb.de/si");
  }
  ~dcc_xml() {
    if (context_) xmlXPathFreeContext(context_);
    if (doc_) xmlFreeDoc(doc_);
  }
  dcc_xml(const dcc_xml&) = delete;
  dcc_xml& operator=(const dcc_xml&) = delete;

  // The text content of every node the expression selects, in document order.
  std::vector<std::string> all(const std::string& xpath) const {
    std::vector<std::string> texts;
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context_);
    if (!found) throw std::runtime_error("bad XPath " + xpath);
    if (found->nodesetval)
      for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
        xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[i]);
        texts.emplace_back(content ? reinterpret_cast<const char*>(content) : "");
        xmlFree(content);
      }
    xmlXPathFreeObject(found);
    return texts;
  }

  // The text of the one node the expression selects; throws unless exactly one does.
  std::string one(const std::string& xpath) const {
    const std::vector<std::string> texts = all(xpath);
    if (texts.size() != 1)
      throw std::runtime_error(xpath + " selects " + std::to_string(texts.size()) + " nodes, not one");
    return texts[0];
  }

  // The numbers of every node selected, read as the C library reads a double.
  std::vector<double> numbers(const std::string& xpath) const {
    std::vector<double> values;
    for (const std::string& t : all(xpath)) {
      std::size_t used = 0;
      values.push_back(std::stod(t, &used));
      if (used != t.size()) throw std::runtime_error("'" + t + "' is no number");
    }
    return values;
  }

private:
  xmlDocPtr doc_ = nullptr;
  xmlXPathContextPtr context_ = nullptr;
};

}  // namespace test_support
