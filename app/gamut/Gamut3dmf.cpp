/*
 * Converts a gamut model to and from the text form of 3DMF. The writer walks the node tree
 * recursively into a string and wraps geometry in a Container when a vertex carries a colour or a
 * normal. The reader is a recursive descent parser with one token of lookahead: Parse checks the
 * frame of the file, Members reads a group, and Container and Geometry fill one node. A step that
 * meets bad input returns false, the first message is kept, and the caller's model is replaced
 * only after a complete parse. The file functions add a size limit on loading and a save that does
 * not overwrite.
 */
#include "app/gamut/Gamut3dmf.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Bounds the recursion of Members, whose depth is set by the file. The outermost group counts as
// 1, so 31 further levels fit inside it.
constexpr int kMaxDepth = 32;
// Applies to one geometry. Two grid sides within kMaxGridSide can still exceed it, as 4096 x 4096
// is 16777216, so Positions tests the product as well.
constexpr std::size_t kMaxVertices = 1000000;
constexpr int kMaxGridSide = 4096;
constexpr int kMaxMarkerSide = 1024;

// ---- writing ------------------------------------------------------------------

void Indent(std::ostringstream& o, int depth)
{
    for (int i = 0; i < depth; ++i)
        o << "  ";
}

// The shortest text that reads back as the same float, in any locale.
void Float(std::ostringstream& o, float v)
{
    // The shortest form of a float needs at most 9 significant digits, a sign, a point and an
    // exponent, so 32 characters are enough and the result needs no error test.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    o.write(buf, r.ptr - buf);
}

void Floats(std::ostringstream& o, const float* v, int n)
{
    for (int i = 0; i < n; ++i) {
        if (i)
            o << ' ';
        Float(o, v[i]);
    }
}

void WritePositions(std::ostringstream& o, const GamutNode& n, int depth)
{
    for (const GamutVertex& v : n.vertices) {
        Indent(o, depth);
        Floats(o, v.position.data(), 3);
        o << "\n";
    }
}

// One vertex with a colour or a normal is enough to make WriteNode write a set for each vertex.
bool HasAttributes(const GamutNode& n)
{
    for (const GamutVertex& v : n.vertices)
        if (v.hasColor || v.hasNormal)
            return true;
    return false;
}

void WriteNode(std::ostringstream& o, const GamutNode& n, int depth);

void WriteGeometry(std::ostringstream& o, const GamutNode& n, int depth)
{
    switch (n.type) {
    case GamutNode::TriGrid:
        Indent(o, depth);
        o << "TriGrid (\n";
        Indent(o, depth + 1);
        o << n.rows << " " << n.cols << "\n";
        WritePositions(o, n, depth + 1);
        Indent(o, depth);
        o << ")\n";
        break;
    case GamutNode::Polygon:
    case GamutNode::PolyLine:
        Indent(o, depth);
        o << (n.type == GamutNode::Polygon ? "Polygon" : "PolyLine") << " (\n";
        Indent(o, depth + 1);
        o << n.vertices.size() << "\n";
        WritePositions(o, n, depth + 1);
        Indent(o, depth);
        o << ")\n";
        break;
    case GamutNode::Marker: {
        Indent(o, depth);
        o << "Marker ( ";
        // A marker without a vertex is written at a default vertex's position. The temporary lives
        // until the end of this statement, so its pointer stays valid during the call.
        Floats(o, n.vertices.empty() ? GamutVertex{}.position.data() : n.vertices[0].position.data(), 3);
        o << ' ';
        Float(o, n.xOffset);
        o << ' ';
        Float(o, n.yOffset);
        o << ' ' << n.width << ' ' << n.height << ' ' << n.rowBytes << ' ' << n.bitOrder;
        // Holds a space, "0x", two digits and the terminating zero: 6 characters.
        char hex[8];
        // No byte count is written. The reader expects height times rowBytes values, so bits must
        // hold exactly that many for the marker to be read back.
        for (std::uint8_t b : n.bits) {
            std::snprintf(hex, sizeof hex, " 0x%02X", b);
            o << hex;
        }
        o << " )\n";
        break;
    }
    default:
        break;
    }
}

void WriteNode(std::ostringstream& o, const GamutNode& n, int depth)
{
    // Shaders and groups are dealt with first, as they have no geometry of their own; the rest of
    // the method is for geometry nodes.
    if (n.type == GamutNode::Shader) {
        Indent(o, depth);
        o << "PhongIllumination ( )\n";
        return;
    }
    if (n.type == GamutNode::Group) {
        Indent(o, depth);
        o << "BeginGroup ( DisplayGroup ( ) )\n";
        for (const GamutNode& c : n.children)
            WriteNode(o, c, depth + 1);
        Indent(o, depth);
        o << "EndGroup ( )\n";
        return;
    }
    // A marker's colour goes in the same attribute list as a surface's
    // vertex colours, with its one vertex.
    if (!HasAttributes(n)) {
        WriteGeometry(o, n, depth);
        return;
    }
    Indent(o, depth);
    o << "Container (\n";
    WriteGeometry(o, n, depth + 1);
    Indent(o, depth + 1);
    // A marker has one position, so one set.
    const std::size_t sets = n.type == GamutNode::Marker ? 1 : n.vertices.size();
    o << "VertexAttributeSetList ( " << sets << " Exclude 0\n";
    // A vertex with neither colour nor normal still gets an empty set, because sets are matched to
    // vertices by their order and the reader demands equal counts. For a marker, vertices[0]
    // exists, since HasAttributes found a vertex.
    for (std::size_t i = 0; i < sets; ++i) {
        const GamutVertex& v = n.vertices[i];
        Indent(o, depth + 2);
        o << "Container ( AttributeSet ( )";
        if (v.hasColor) {
            o << " DiffuseColor ( ";
            Floats(o, v.color.data(), 3);
            o << " )";
        }
        if (v.hasNormal) {
            o << " Normal ( ";
            Floats(o, v.normal.data(), 3);
            o << " )";
        }
        o << " )\n";
    }
    Indent(o, depth + 1);
    o << ")\n";
    Indent(o, depth);
    o << ")\n";
}

// ---- reading ------------------------------------------------------------------

class Parser
{
public:
    // Keeps only a view, so the text must outlive the parser.
    explicit Parser(std::string_view text) : m_text(text) {}

    // The header's arguments are skipped without a check. One outermost group must hold
    // everything, and only its children go to the model, which matches WriteGamut3dmf adding that
    // group itself.
    bool Parse(GamutModel& model)
    {
        if (!Expect("3DMetafile") || !Skip())
            return false;
        if (!Expect("BeginGroup") || !Open() || !Expect("DisplayGroup") || !Open() || !Close() || !Close())
            return false;
        GamutNode root;
        if (!Members(root, 1))
            return false;
        if (!Peek().empty())
            return Fail("data after the model group");
        model.members = std::move(root.children);
        return true;
    }

    std::string error;

private:
    // Returns a parenthesis, or a run of characters up to white space, a parenthesis or '#', so
    // "(3" and "( 3" read alike. A token has at least one character, hence an empty result means
    // the end of the text.
    std::string_view Next()
    {
        SkipSpace();
        if (m_pos >= m_text.size())
            return {};
        const char c = m_text[m_pos];
        if (c == '(' || c == ')')
            return m_text.substr(m_pos++, 1);
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[m_pos])) &&
               m_text[m_pos] != '(' && m_text[m_pos] != ')' && m_text[m_pos] != '#')
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }
    std::string_view Peek()
    {
        const std::size_t save = m_pos;
        const std::string_view t = Next();
        m_pos = save;
        return t;
    }
    // A '#' starts a comment that runs to the end of its line. The loop goes on after it, since
    // more space or another comment may follow.
    void SkipSpace()
    {
        while (m_pos < m_text.size()) {
            if (m_text[m_pos] == '#') {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else if (std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
                ++m_pos;
            } else {
                break;
            }
        }
    }
    bool Fail(const std::string& why)
    {
        // The first message is the one nearest the cause; later failures on the way out do not
        // replace it.
        if (error.empty())
            error = why;
        return false;
    }
    bool Expect(std::string_view word)
    {
        const std::string_view t = Next();
        return t == word ? true : Fail("expected " + std::string(word) + ", found '" + std::string(t) + "'");
    }
    bool Open() { return Expect("("); }
    bool Close() { return Expect(")"); }
    // Skips a balanced "( ... )" (depth bounded by its own counter).
    bool Skip()
    {
        if (!Open())
            return false;
        // Starts at 1 for the parenthesis Open has consumed. This is a loop, not recursion, so
        // deep nesting inside a skipped object uses no stack.
        std::size_t depth = 1;
        while (depth > 0) {
            const std::string_view t = Next();
            if (t.empty())
                return Fail("unbalanced parentheses");
            // Adding std::size_t(-1) wraps round and so subtracts one. For "( a ( b ) )" the depth
            // goes 1, 2, 1, 0.
            depth += t == "(" ? 1 : t == ")" ? std::size_t(-1) : 0;
        }
        return true;
    }
    bool Int(int& v, int lo, int hi)
    {
        const std::string_view t = Next();
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole token must be used up, so "12x" is refused, as is a number too large for int.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v < lo || v > hi)
            return Fail("bad count '" + std::string(t) + "'");
        return true;
    }
    bool Float(float& v)
    {
        const std::string_view t = Next();
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        // from_chars accepts "inf" and "nan", hence the extra test that keeps them out of the
        // model.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
            return Fail("bad number '" + std::string(t) + "'");
        return true;
    }
    bool Floats3(std::array<float, 3>& v) { return Float(v[0]) && Float(v[1]) && Float(v[2]); }
    bool Byte(std::uint8_t& b)
    {
        const std::string_view t = Next();
        unsigned v = 0;
        // from_chars does not take the "0x" prefix, so it is stepped over here. "0xFF" gives 255,
        // "0x1FF" gives 511 and is refused, and a bare "0x" is read as decimal and fails at the x.
        const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
        const auto r = std::from_chars(t.data() + (hex ? 2 : 0), t.data() + t.size(), v, hex ? 16 : 10);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v > 255)
            return Fail("bad byte '" + std::string(t) + "'");
        b = std::uint8_t(v);
        return true;
    }
    // The limit is tested before the multiplication, so count * 6 cannot overflow. With 600
    // characters left, at most 100 positions are accepted.
    bool Positions(GamutNode& n, std::size_t count)
    {
        // Each position needs at least six characters of text: refuse counts
        // the remaining text cannot hold before allocating.
        if (count > kMaxVertices || count * 6 > m_text.size() - m_pos)
            return Fail("vertex count beyond the file");
        n.vertices.resize(count);
        for (GamutVertex& v : n.vertices)
            if (!Floats3(v.position))
                return false;
        return true;
    }

    // The caller has consumed the name and checked it with IsGeometryName, so the last branch can
    // only be a marker.
    bool Geometry(std::string_view name, GamutNode& n)
    {
        if (!Open())
            return false;
        int count = 0;
        if (name == "TriGrid") {
            n.type = GamutNode::TriGrid;
            if (!Int(n.rows, 2, kMaxGridSide) || !Int(n.cols, 2, kMaxGridSide) ||
                !Positions(n, std::size_t(n.rows) * std::size_t(n.cols)))
                return false;
        } else if (name == "Polygon" || name == "PolyLine") {
            n.type = name == "Polygon" ? GamutNode::Polygon : GamutNode::PolyLine;
            if (!Int(count, name == "Polygon" ? 3 : 2, int(kMaxVertices)) || !Positions(n, std::size_t(count)))
                return false;
        } else {
            n.type = GamutNode::Marker;
            n.vertices.resize(1);
            if (!Floats3(n.vertices[0].position) || !Float(n.xOffset) || !Float(n.yOffset) ||
                !Int(n.width, 1, kMaxMarkerSide) || !Int(n.height, 1, kMaxMarkerSide) ||
                !Int(n.rowBytes, (n.width + 7) / 8, kMaxMarkerSide / 8) || !Int(n.bitOrder, 0, 1))
                return false;
            // The fields were read in order, so the width was known when it set the lower bound of
            // rowBytes: a width of 10 needs (10 + 7) / 8 = 2 bytes. The limits keep this buffer to
            // 1024 x 128 bytes.
            n.bits.resize(std::size_t(n.height) * std::size_t(n.rowBytes));
            for (std::uint8_t& b : n.bits)
                if (!Byte(b))
                    return false;
        }
        return Close();
    }

    bool IsGeometryName(std::string_view t) const
    {
        return t == "TriGrid" || t == "Polygon" || t == "PolyLine" || t == "Marker";
    }

    // Container ( geometry [VertexAttributeSetList ( n Exclude 0 sets... )] )
    bool Container(GamutNode& n)
    {
        if (!Open())
            return false;
        const std::string_view name = Next();
        if (!IsGeometryName(name))
            return Fail("container without geometry");
        if (!Geometry(name, n))
            return false;
        if (Peek() == "VertexAttributeSetList") {
            Next();
            int count = 0;
            if (!Open() || !Int(count, 0, int(kMaxVertices)))
                return false;
            // Checked before the sets are read, because the loop below takes one set for each
            // vertex and not count of them.
            if (std::size_t(count) != n.vertices.size())
                return Fail("attribute count differs from vertex count");
            // Only this form is read, so the sets and the vertices correspond one to one.
            if (!Expect("Exclude") || !Expect("0"))
                return false;
            for (GamutVertex& v : n.vertices) {
                if (!Expect("Container") || !Open() || !Expect("AttributeSet") || !Open() || !Close())
                    return false;
                // At the end of the text Peek is empty, not ")", so the loop is entered and the
                // empty name is reported below. Unknown attributes are skipped with their
                // arguments; a repeated one overwrites the earlier value.
                while (Peek() != ")") {
                    const std::string_view attr = Next();
                    if (attr == "DiffuseColor") {
                        if (!Open() || !Floats3(v.color) || !Close())
                            return false;
                        v.hasColor = true;
                    } else if (attr == "Normal") {
                        if (!Open() || !Floats3(v.normal) || !Close())
                            return false;
                        v.hasNormal = true;
                    } else if (attr.empty()) {
                        return Fail("unexpected end");
                    } else if (!Skip()) {
                        return false;
                    }
                }
                // Closes the Container of this one set; the list and the outer container are
                // closed after the loop.
                if (!Close())
                    return false;
            }
            if (!Close())
                return false;
        }
        return Close();
    }

    // Called after the group's opening has been consumed, and itself consumes the matching
    // EndGroup with its parentheses. Text that stops before that is an error, so a cut-off file is
    // not taken for a complete model.
    bool Members(GamutNode& group, int depth)
    {
        if (depth > kMaxDepth)
            return Fail("groups nested too deeply");
        for (;;) {
            const std::string_view t = Next();
            if (t.empty())
                return Fail("missing EndGroup");
            if (t == "EndGroup")
                return Open() && Close();
            GamutNode n;
            if (t == "PhongIllumination") {
                n.type = GamutNode::Shader;
                if (!Skip())
                    return false;
            } else if (t == "BeginGroup") {
                n.type = GamutNode::Group;
                if (!Skip() || !Members(n, depth + 1))
                    return false;
            } else if (t == "Container") {
                if (!Container(n))
                    return false;
            } else if (IsGeometryName(t)) {
                if (!Geometry(t, n))
                    return false;
            } else if (t == "(" || t == ")") {
                // Tested before the general case, which would otherwise take a stray parenthesis
                // for the name of an unknown object.
                return Fail("unexpected parenthesis");
            } else {
                // Objects we do not draw are skipped whole.
                if (!Skip())
                    return false;
                // Leaves out the push_back below, so a skipped object adds no empty node to the
                // group.
                continue;
            }
            group.children.push_back(std::move(n));
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

// Replaces text and always returns true. The outer group is not part of the model and is added
// here, which is why the members start at depth 1.
bool WriteGamut3dmf(const GamutModel& model, std::string& text)
{
    std::ostringstream o;
    o << "3DMetafile ( 1 6 Normal toc> )\n";
    o << "BeginGroup ( DisplayGroup ( ) )\n";
    for (const GamutNode& n : model.members)
        WriteNode(o, n, 1);
    o << "EndGroup ( )\n";
    text = o.str();
    return true;
}

bool ReadGamut3dmf(const std::string& text, GamutModel& model, std::string* error)
{
    Parser p(text);
    // Parsed into a local model, so the caller's one is untouched when this returns false.
    GamutModel result;
    if (!p.Parse(result)) {
        if (error)
            *error = p.error.empty() ? "malformed 3DMF text" : p.error;
        return false;
    }
    model = std::move(result);
    return true;
}

bool SaveGamut3dmfFile(const GamutModel& model, const std::filesystem::path& path, std::string* error)
{
    std::string text;
    WriteGamut3dmf(model, text);
    // Never over an existing name (a link counts), and through a temporary
    // file, so a failed write leaves no partial model behind.
    const int err = SaveFileAtomically(path, text.data(), text.size(), AtomicSaveMode::CreateNew);
    if (err != 0) {
        if (error)
            *error = err == EEXIST ? "the file exists" : "cannot write the file: " + SaveErrorText(err);
        return false;
    }
    return true;
}

bool LoadGamut3dmfFile(const std::filesystem::path& path, GamutModel& model, std::string* error)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is checked before memory is set aside for the text.
    if (ec || size > kMax3dmfBytes) {
        if (error)
            *error = ec ? "cannot read the file" : "file too large";
        return false;
    }
    // Binary mode keeps the number of bytes read in step with the file size on platforms that
    // translate line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open the file";
        return false;
    }
    std::string text(std::size_t(size), '\0');
    in.read(text.data(), std::streamsize(size));
    // Cut to what was actually read, so a short read does not leave zero bytes at the end for the
    // parser.
    text.resize(std::size_t(in.gcount()));
    return ReadGamut3dmf(text, model, error);
}
