#include "console/report_html.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace tessa {
namespace {

// Reports come from other people's replays: the transformation reads the
// report text and the stylesheet file it is given, and nothing else. No
// network, no files named inside either document (external entities, DTDs,
// document(), xsl:import), and nothing written.

/// The largest report taken: far beyond the longest game's, small enough
/// that a forged one cannot take the machine's memory.
constexpr std::size_t kMaxReportBytes = std::size_t{256} << 20;
/// The largest stylesheet taken.
constexpr std::size_t kMaxStylesheetBytes = std::size_t{4} << 20;
/// How deep templates may call each other, and how many variables they may
/// hold: the stylesheet's recursions are shallow, a runaway one ends early.
constexpr int kMaxTemplateDepth = 2000;
constexpr int kMaxTemplateVars = 20000;

struct DocFree {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
struct StylesheetFree {
  void operator()(xsltStylesheet* sheet) const noexcept { xsltFreeStylesheet(sheet); }
};
struct ContextFree {
  void operator()(xsltTransformContext* context) const noexcept { xsltFreeTransformContext(context); }
};
struct PrefsFree {
  void operator()(xsltSecurityPrefs* prefs) const noexcept { xsltFreeSecurityPrefs(prefs); }
};
struct XmlFree {
  void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
using Stylesheet = std::unique_ptr<xsltStylesheet, StylesheetFree>;
using Context = std::unique_ptr<xsltTransformContext, ContextFree>;
using Prefs = std::unique_ptr<xsltSecurityPrefs, PrefsFree>;
using XmlText = std::unique_ptr<xmlChar, XmlFree>;

/// Refuses every external resource a parser or the stylesheet asks for.
xmlParserInputPtr refuseExternal(const char* /*url*/, const char* /*id*/, xmlParserCtxtPtr /*context*/) {
  return nullptr;
}

/// While one transformation runs: every external resource refused, and the
/// messages libxml2 and libxslt give collected for the error that ends it
/// (their own handlers write to standard error). Restores everything it
/// changed. The libraries keep these settings process-wide, so pages are
/// made on one thread at a time, as the console does.
class QuietLibraries {
 public:
  QuietLibraries()
      : entityLoader_(xmlGetExternalEntityLoader()),
        genericContext_(xmlGenericErrorContext),
        generic_(xmlGenericError),
        structuredContext_(xmlStructuredErrorContext),
        structured_(xmlStructuredError),
        xsltContext_(xsltGenericErrorContext),
        xslt_(xsltGenericError) {
    xmlSetExternalEntityLoader(refuseExternal);
    xmlSetGenericErrorFunc(this, &QuietLibraries::collect);
    xmlSetStructuredErrorFunc(this, &QuietLibraries::collectStructured);
    xsltSetGenericErrorFunc(this, &QuietLibraries::collect);
  }
  QuietLibraries(const QuietLibraries&) = delete;
  QuietLibraries& operator=(const QuietLibraries&) = delete;
  ~QuietLibraries() {
    xsltSetGenericErrorFunc(xsltContext_, xslt_);
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
    xmlSetGenericErrorFunc(genericContext_, generic_);
    xmlSetExternalEntityLoader(entityLoader_);
  }

  /// The first message given, without its line end.
  [[nodiscard]] std::string firstMessage() const {
    std::string text = messages_.substr(0, messages_.find('\n'));
    return text.empty() ? std::string("no reason given") : text;
  }

 private:
  static void collect(void* self, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    static_cast<QuietLibraries*>(self)->add(text);
  }
  static void collectStructured(void* self, xmlError* error) {
    if (error != nullptr && error->message != nullptr) {
      std::string text = error->message;
      if (error->line > 0) {
        text = "line " + std::to_string(error->line) + ": " + text;
      }
      static_cast<QuietLibraries*>(self)->add(text);
    }
  }
  void add(std::string_view text) {
    constexpr std::size_t kKept = 8192;
    if (messages_.size() < kKept) {
      messages_.append(text.substr(0, kKept - messages_.size()));
    }
  }

  xmlExternalEntityLoader entityLoader_;
  void* genericContext_;
  xmlGenericErrorFunc generic_;
  void* structuredContext_;
  xmlStructuredErrorFunc structured_;
  void* xsltContext_;
  xmlGenericErrorFunc xslt_;
  std::string messages_;
};

std::string readStylesheet(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw std::runtime_error("the stylesheet " + path + " is missing");
  }
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxStylesheetBytes) {
    throw std::runtime_error("the stylesheet " + path + " cannot be read or is too large");
  }
  std::ifstream file(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) {
    throw std::runtime_error("the stylesheet " + path + " cannot be read");
  }
  return text;
}

/// A document from memory: no network, no DTD loaded, entities left as
/// references (never replaced by what they name).
Doc parse(std::string_view text, const char* url) {
  constexpr int kOptions = XML_PARSE_NONET;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return nullptr;
  }
  return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), url, nullptr, kOptions));
}

/// Forbids the transformation every file and network access.
Prefs lockedPrefs() {
  Prefs prefs(xsltNewSecurityPrefs());
  if (!prefs) {
    throw std::runtime_error("the transformation's security settings cannot be made");
  }
  for (const xsltSecurityOption option :
       {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_READ_NETWORK,
        XSLT_SECPREF_WRITE_NETWORK}) {
    if (xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid) != 0) {
      throw std::runtime_error("the transformation's security settings cannot be made");
    }
  }
  return prefs;
}

}  // namespace

std::string reportToHtml(std::string_view reportXml, const std::string& stylesheetPath) {
  const std::string sheetText = readStylesheet(stylesheetPath);
  if (reportXml.size() > kMaxReportBytes) {
    throw std::runtime_error("the report is too large to be made a page");
  }
  xmlInitParser();
  QuietLibraries quiet;

  Doc sheetDoc = parse(sheetText, stylesheetPath.c_str());
  if (!sheetDoc) {
    throw std::runtime_error("the stylesheet " + stylesheetPath + " is not XML: " + quiet.firstMessage());
  }
  // The stylesheet owns its document once made.
  Stylesheet sheet(xsltParseStylesheetDoc(sheetDoc.get()));
  if (!sheet) {
    throw std::runtime_error("the stylesheet " + stylesheetPath + " is not XSLT: " + quiet.firstMessage());
  }
  (void)sheetDoc.release();
  if (sheet->errors != 0) {
    throw std::runtime_error("the stylesheet " + stylesheetPath + " has errors: " + quiet.firstMessage());
  }

  const Doc report = parse(reportXml, "report.xml");
  if (!report) {
    throw std::runtime_error("the report is not well-formed XML: " + quiet.firstMessage());
  }

  const Prefs prefs = lockedPrefs();
  const Context context(xsltNewTransformContext(sheet.get(), report.get()));
  if (!context) {
    throw std::runtime_error("the transformation cannot be started");
  }
  if (xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0) {
    throw std::runtime_error("the transformation's security settings cannot be applied");
  }
  context->maxTemplateDepth = kMaxTemplateDepth;
  context->maxTemplateVars = kMaxTemplateVars;

  const Doc page(xsltApplyStylesheetUser(sheet.get(), report.get(), nullptr, nullptr, nullptr, context.get()));
  if (!page || context->state != XSLT_STATE_OK) {
    throw std::runtime_error("the report could not be made a page: " + quiet.firstMessage());
  }

  xmlChar* bytes = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&bytes, &length, page.get(), sheet.get()) != 0) {
    throw std::runtime_error("the page could not be written");
  }
  const XmlText owned(bytes);
  return bytes == nullptr ? std::string()
                          : std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

}  // namespace tessa
