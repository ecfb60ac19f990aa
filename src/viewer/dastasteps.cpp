// DastaParser: steps the DASTA elements through a document's parts and records what the
// reader acts on. Only the patient, the sender, results with their unit, limits, material and
// text lines, and text reports are read; every other element is passed over.

#include "viewer/dastasteps.h"

#include "viewer/xmlscanner.h"

#include <QByteArrayList>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace Viewer {

namespace {

// The namespaces of DASTA 4 ("urn:cz-mzcr:ns:dasta:ds4:ds_dasta", "...:ds_ip", ...): their
// elements are read under any prefix, those of other namespaces (an embedded XHTML text, a
// signature) are passed over.
constexpr char dastaNamespace[] = "urn:cz-mzcr:ns:dasta:";

// The elements told apart. Other stands for every other name, and for no element.
enum class XmlTag : unsigned char {
    Other,
    Dasta,
    Is,
    A,
    Ip,
    Rodcis,
    Jmeno,
    Prijmeni,
    TitulPred,
    V,
    Z,
    Vr,
    Nazvy,
    NazevLclp,
    Vrn,
    Hodnota,
    S4,
    S5,
    Vrx,
    Vrr,
    HodnotaNt,
    Ptext,
};

// The scanner's known names: a tag's nameCode() is then its XmlTag.
QByteArrayList tagNames()
{
    constexpr std::pair<XmlTag, const char*> names[] = {
        {XmlTag::Dasta, "dasta"},
        {XmlTag::Is, "is"},
        {XmlTag::A, "a"},
        {XmlTag::Ip, "ip"},
        {XmlTag::Rodcis, "rodcis"},
        {XmlTag::Jmeno, "jmeno"},
        {XmlTag::Prijmeni, "prijmeni"},
        {XmlTag::TitulPred, "titul_pred"},
        {XmlTag::V, "v"},
        {XmlTag::Z, "z"},
        {XmlTag::Vr, "vr"},
        {XmlTag::Nazvy, "nazvy"},
        {XmlTag::NazevLclp, "nazev_lclp"},
        {XmlTag::Vrn, "vrn"},
        {XmlTag::Hodnota, "hodnota"},
        {XmlTag::S4, "s4"},
        {XmlTag::S5, "s5"},
        {XmlTag::Vrx, "vrx"},
        {XmlTag::Vrr, "vrr"},
        {XmlTag::HodnotaNt, "hodnota_nt"},
        {XmlTag::Ptext, "ptext"},
    };
    QByteArrayList list(qsizetype(std::size(names)));
    for (const auto& [tag, name] : names)
        list[int(tag) - 1] = name;
    return list;
}

// What the text of `element` inside `parent` is to the reader; none for a text it passes over.
std::optional<DastaStep> textStep(XmlTag element, XmlTag parent)
{
    switch (parent) {
    case XmlTag::Ip:
        switch (element) {
        case XmlTag::Rodcis:
            return DastaStep::BirthNumber;
        case XmlTag::Jmeno:
            return DastaStep::FirstName;
        case XmlTag::Prijmeni:
            return DastaStep::Surname;
        case XmlTag::TitulPred:
            return DastaStep::Title;
        default:
            return std::nullopt;
        }
    case XmlTag::Vr:
        return element == XmlTag::NazevLclp ? std::optional(DastaStep::Component) : std::nullopt;
    case XmlTag::Vrn:
        return element == XmlTag::Hodnota ? std::optional(DastaStep::Value) : std::nullopt;
    default:
        break;
    }
    if (element == XmlTag::S4)
        return DastaStep::LowerLimit;
    if (element == XmlTag::S5)
        return DastaStep::UpperLimit;
    if (parent == XmlTag::Vrx)
        return element == XmlTag::HodnotaNt ? std::optional(DastaStep::ResultTextLine)
                                            : std::nullopt;
    if (element == XmlTag::Ptext)
        return DastaStep::ReportText;
    if (parent == XmlTag::A && element == XmlTag::Jmeno)
        return DastaStep::SenderName;
    return std::nullopt;
}

// Steps through one document's parts while libxml2 reports them, recording the reader's steps.
class StepRecorder final : public TXmlScanner::Handler {
public:
    explicit StepRecorder(DastaSteps& steps) : m_steps(steps) {}

    void onPart(TXmlScanner& scanner) override
    {
        if (m_ended)
            return;
        const auto tag = XmlTag(scanner.nameCode());
        switch (scanner.partKind()) {
        case TXmlScanner::PartKind::StartTag:
            startTag(scanner, tag);
            m_openElements.push_back(tag);
            break;
        case TXmlScanner::PartKind::EmptyTag:
            startTag(scanner, tag);
            break;
        case TXmlScanner::PartKind::EndTag:
            // An end tag closes the innermost open element, whatever its name; one that
            // finds none open ends the document.
            m_ended = m_openElements.empty();
            if (!m_ended)
                m_openElements.pop_back();
            endTag(scanner, tag);
            break;
        case TXmlScanner::PartKind::Text:
        case TXmlScanner::PartKind::CData:
            if (const auto step = textStep(openElement(1), openElement(2))) {
                const QByteArrayView text = scanner.content();
                m_steps.add(*step, {&text, 1});
            }
            break;
        case TXmlScanner::PartKind::Comment:
        case TXmlScanner::PartKind::ProcessingInstruction:
        case TXmlScanner::PartKind::DocumentType:
            break;
        }
    }

private:
    void startTag(TXmlScanner& scanner, XmlTag tag)
    {
        switch (tag) {
        case XmlTag::Dasta:
            addTag(scanner, DastaStep::FileStart, {"typ_odesm", "ozn_soub"});
            break;
        case XmlTag::Ip:
            m_steps.add(DastaStep::PatientStart);
            break;
        case XmlTag::V:
            addTag(scanner, DastaStep::ReportStart, {"dat_vb"});
            break;
        case XmlTag::Z:
            addTag(scanner, DastaStep::TextReportStart, {"dat_ab"});
            break;
        case XmlTag::Vr:
            m_steps.add(DastaStep::ResultStart);
            break;
        case XmlTag::Nazvy:
            addTag(scanner, DastaStep::ResultNames, {"jednotka", "komponenta", "system"});
            break;
        case XmlTag::Vrx:
        case XmlTag::Vrr:
            m_steps.add(DastaStep::ResultTextStart);
            break;
        case XmlTag::Ptext:
            m_steps.add(DastaStep::ReportTextStart);
            // Line breaks of a text report are its lines.
            scanner.setNormalize(false);
            break;
        case XmlTag::Is:
            m_steps.add(DastaStep::SenderStart);
            break;
        default:
            break;
        }
    }

    // A tag's step with the values of its attributes `names`; null for one it does not have.
    void addTag(const TXmlScanner& scanner, DastaStep step,
                std::initializer_list<QByteArrayView> names)
    {
        std::array<QByteArrayView, DastaSteps::MaxValues> values{};
        std::size_t count = 0;
        for (const QByteArrayView name : names) {
            QByteArray& value = m_attributes[count];
            if (scanner.attributeInto(name, value))
                values[count] = value;
            ++count;
        }
        m_steps.add(step, std::span(values).first(count));
    }

    void endTag(TXmlScanner& scanner, XmlTag tag)
    {
        if (tag == XmlTag::Ptext)
            scanner.setNormalize(true);
        else if (tag == XmlTag::Vr)
            m_steps.add(DastaStep::ResultEnd);
        else if (tag == XmlTag::Z)
            m_steps.add(DastaStep::TextReportEnd);
    }

    // The open element `level` steps out from the innermost (1); Other where there is none.
    [[nodiscard]] XmlTag openElement(std::size_t level) const
    {
        const std::size_t depth = m_openElements.size();
        return depth >= level ? m_openElements[depth - level] : XmlTag::Other;
    }

    DastaSteps& m_steps;
    // The attributes' values, converted into the same buffers tag after tag.
    std::array<QByteArray, DastaSteps::MaxValues> m_attributes;
    std::vector<XmlTag> m_openElements; // innermost last
    bool m_ended = false;               // the rest of the document is passed over
};

} // namespace

void DastaSteps::clear()
{
    // A file of the usual few kilobytes takes a few kilobytes of steps.
    constexpr std::size_t maxKeptCapacity = 64 * 1024;
    m_size = 0;
    if (m_capacity > maxKeptCapacity) {
        m_bytes.reset();
        m_capacity = 0;
    }
}

void DastaSteps::add(DastaStep step, std::span<const QByteArrayView> values)
{
    Q_ASSERT(int(values.size()) == valueCount(step));
    std::size_t size = 1;
    for (const QByteArrayView value : values)
        size += sizeof(std::uint32_t) + std::size_t(value.size());
    if (m_size + size > m_capacity) {
        const std::size_t capacity = std::max({m_size + size, 2 * m_capacity, std::size_t(4096)});
        auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
        if (m_size > 0)
            std::memcpy(bytes.get(), m_bytes.get(), m_size);
        m_bytes = std::move(bytes);
        m_capacity = capacity;
    }
    char* out = m_bytes.get() + m_size;
    m_size += size;
    *out++ = char(step);
    for (const QByteArrayView value : values) {
        const auto length = value.isNull() ? nullValue : std::uint32_t(value.size());
        std::memcpy(out, &length, sizeof length);
        out += sizeof length;
        if (!value.isEmpty())
            std::memcpy(out, value.data(), std::size_t(value.size()));
        out += value.size();
    }
}

DastaParser::DastaParser() = default;

DastaParser::~DastaParser() = default;

void DastaParser::parseFile(const QByteArray& encodedName, DastaSteps& steps)
{
    if (!m_scanner)
        m_scanner = std::make_unique<TXmlScanner>(tagNames(), dastaNamespace);
    steps.clear();
    m_scanner->setNormalize(true);
    StepRecorder recorder(steps);
    m_scanner->parseFile(encodedName, recorder);
}

void DastaParser::prepareForThreads()
{
    TXmlScanner::prepareForThreads();
}

} // namespace Viewer
