// The XML scanner on one document, twice: with text normalised throughout, as the DASTA
// reader has it, and with the handler switching normalisation at every tag. Every part is
// looked at whole: name, code, content and the attributes the reader asks for.
#include "costbound.h"
#include "viewer/xmlscanner.h"

#include <cstddef>
#include <cstdint>

namespace {

class EveryPart : public Viewer::TXmlScanner::Handler {
public:
    explicit EveryPart(bool switchNormalize) : m_switchNormalize(switchNormalize) {}

    void onPart(Viewer::TXmlScanner& scanner) override
    {
        m_seen += scanner.name().size() + scanner.content().size() + scanner.nameCode();
        const auto kind = scanner.partKind();
        if (kind != Viewer::TXmlScanner::PartKind::StartTag &&
            kind != Viewer::TXmlScanner::PartKind::EmptyTag)
            return;
        m_seen += scanner.attribute("dat_vb").size() + scanner.attribute("typ_odesm").size();
        if (m_switchNormalize)
            scanner.setNormalize(!scanner.normalize());
    }

private:
    bool m_switchNormalize;
    qsizetype m_seen = 0;
};

void scan(QByteArrayView document, bool switchNormalize)
{
    Viewer::TXmlScanner scanner({"dasta", "is", "a", "ip", "jmeno", "v", "vr", "ptext"},
                                "urn:cz-mzcr:ns:dasta:");
    EveryPart handler(switchNormalize);
    scanner.parseBuffer(document, handler);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::CostBound bound(2 * size);
    const QByteArrayView document(reinterpret_cast<const char*>(data),
                                  static_cast<qsizetype>(size));
    scan(document, false);
    scan(document, true);
    return 0;
}
