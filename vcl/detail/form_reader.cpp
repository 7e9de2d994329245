#include "vcl/detail/form_reader.h"

#include "vcl/Forms.h"
#include "vcl/detail/accessibility.h"
#include "vcl/detail/streamed_classes.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <memory>

namespace vcl::detail {

namespace {

using streamed::Value;

std::string lowerCase(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// Appends one character code as one to four UTF-8 bytes. Code 233 takes the second branch: 233 >>
// 6 is 3, giving 0xC3, and the low six bits are 0x29, giving 0xA9.
void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// One object of the description: "object Name: Class", its properties, its children, "end".
struct ObjectNode {
    std::string name;
    std::string className;
    int line = 0;
    struct Property {
        std::string name;
        Value value;
        int line = 0;
    };
    std::vector<Property> properties;
    std::vector<std::unique_ptr<ObjectNode>> children;
};

// The text form file's grammar, as far as the program's forms use it: named
// objects, properties (Font.Height), and values that are decimal integers,
// strings ('quoted' and #code pieces joined with +), identifiers, sets [a, b]
// and empty collections <>.
class Parser {
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    // Takes exactly one root object; only white space may surround it.
    std::unique_ptr<ObjectNode> parseDescription()
    {
        skipSpace();
        auto root = parseObject();
        skipSpace();
        if (m_pos != m_text.size())
            fail("text after the last 'end'");
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw EReadError("Form description, line " + std::to_string(m_line) + ": " + what);
    }

    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            // Newlines are counted only here. That is enough, because names and numbers can't
            // contain one and a quoted string fails on it.
            if (c == '\n')
                ++m_line;
            if (!std::isspace(static_cast<unsigned char>(c)))
                break;
            ++m_pos;
        }
    }

    bool atIdentifier() const
    {
        return m_pos < m_text.size() &&
               (std::isalpha(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_');
    }

    std::string identifier()
    {
        skipSpace();
        if (!atIdentifier())
            fail("a name was expected");
        size_t start = m_pos;
        while (m_pos < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

    // A name, possibly qualified: Font.Height.
    std::string qualifiedName()
    {
        std::string name = identifier();
        while (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            name += '.' + identifier();
        }
        return name;
    }

    void expect(char symbol)
    {
        skipSpace();
        if (m_pos >= m_text.size() || m_text[m_pos] != symbol)
            fail(std::string("'") + symbol + "' was expected");
        ++m_pos;
    }

    // Takes the symbol only if it comes next. White space before it is skipped either way.
    bool accept(char symbol)
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == symbol) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // The next word, without taking it.
    std::string peekWord()
    {
        // Skipped before the position is saved, so after an empty result m_pos stands on the
        // offending character or at the end of the text. parseObject relies on this to choose its
        // message.
        skipSpace();
        size_t saved = m_pos;
        int savedLine = m_line;
        std::string word = atIdentifier() ? identifier() : std::string();
        m_pos = saved;
        m_line = savedLine;
        return lowerCase(word);
    }

    // Reads one object and, by recursion, the objects nested in it. Keywords match in any case.
    // Properties and children may be mixed in the text, but they go into separate lists, so each
    // list keeps its own order and the order between the two is lost.
    std::unique_ptr<ObjectNode> parseObject()
    {
        if (lowerCase(identifier()) != "object")
            fail("'object' was expected");
        auto node = std::make_unique<ObjectNode>();
        node->line = m_line;
        node->name = identifier();
        expect(':');
        node->className = identifier();
        for (;;) {
            std::string word = peekWord();
            if (word == "end") {
                // Takes the word that peekWord only looked at.
                identifier();
                return node;
            }
            if (word == "object") {
                node->children.push_back(parseObject());
                continue;
            }
            if (word.empty())
                fail(m_pos < m_text.size() ? "a property or 'end' was expected" : "'end' is missing");
            ObjectNode::Property property;
            property.name = qualifiedName();
            // Noted before the value is read, since a value may run on to later lines and errors
            // should point at the property's name.
            property.line = m_line;
            expect('=');
            property.value = value();
            node->properties.push_back(std::move(property));
        }
    }

    // Chooses the kind of value from its first character alone, then lets the matching branch read
    // the rest.
    Value value()
    {
        skipSpace();
        if (m_pos >= m_text.size())
            fail("a value was expected");
        char c = m_text[m_pos];
        Value result;
        if (c == '\'' || c == '#') {
            result.kind = Value::Kind::String;
            result.text = stringValue();
            // White space and line breaks may stand around the plus sign, so 'ab' + on one line
            // and 'cd' on the next give abcd.
            while (accept('+'))
                result.text += stringValue();
        } else if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
            result.kind = Value::Kind::Integer;
            result.integer = integerValue();
        } else if (c == '[') {
            ++m_pos;
            result.kind = Value::Kind::Set;
            // Tested first because [] has no name to read. After a comma a name is required, so
            // [a,] fails.
            if (!accept(']')) {
                do
                    result.items.push_back(identifier());
                while (accept(','));
                expect(']');
            }
        } else if (c == '<') {
            ++m_pos;
            result.kind = Value::Kind::Collection;
            if (!accept('>'))
                fail("collection items are not supported");
        } else if (atIdentifier()) {
            result.kind = Value::Kind::Identifier;
            result.text = identifier();
        } else {
            fail(std::string("a value can't start with '") + c + "'");
        }
        return result;
    }

    long long integerValue()
    {
        bool negative = false;
        if (m_text[m_pos] == '-' || m_text[m_pos] == '+') {
            negative = m_text[m_pos] == '-';
            ++m_pos;
        }
        size_t start = m_pos;
        long long number = 0;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            int v = m_text[m_pos] - '0';
            // Tests before multiplying, so the sum can't overflow. With number at
            // 922337203685477580, a next digit of 7 just fits, while for 8 the limit drops to
            // 922337203685477579 and the number is refused. The sign is applied afterwards, so the
            // lowest long long is refused too.
            if (number > (0x7FFFFFFFFFFFFFFFll - v) / 10)
                fail("a number out of range");
            number = number * 10 + v;
            ++m_pos;
        }
        // Catches a sign with no digit after it.
        if (m_pos == start)
            fail("a number was expected");
        if (m_pos < m_text.size() && m_text[m_pos] == '.')
            fail("fractional numbers are not supported");
        return negative ? -number : number;
    }

    // One string: pieces 'quoted' (with '' for a quote) and #code, side by side.
    std::string stringValue()
    {
        skipSpace();
        std::string text;
        bool any = false;
        // Pieces must touch: 'a'#13#10'b' is one string of four characters. A gap ends the string
        // unless value() finds a plus sign after it.
        while (m_pos < m_text.size() && (m_text[m_pos] == '\'' || m_text[m_pos] == '#')) {
            any = true;
            if (m_text[m_pos] == '#') {
                ++m_pos;
                size_t start = m_pos;
                unsigned code = 0;
                // Stops as soon as the code passes the last Unicode character, 0x10FFFF, so a long
                // run of digits can't overflow it.
                while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])) &&
                       code < 0x110000)
                    code = code * 10 + unsigned(m_text[m_pos++] - '0');
                if (m_pos == start || code >= 0x110000)
                    fail("a character code was expected after '#'");
                appendUtf8(text, code);
                continue;
            }
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size() || m_text[m_pos] == '\n')
                    fail("a string is not closed");
                if (m_text[m_pos] == '\'') {
                    // A doubled quote stands for one quote and the string goes on; a single one
                    // closes it. So '' is an empty string and '''' is one quote.
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\'') {
                        text += '\'';
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                text += m_text[m_pos++];
            }
        }
        // Tells a missing string from an empty one, as when a plus sign is followed by a number.
        if (!any)
            fail("a string was expected");
        return text;
    }

    // A reference, so the text must outlive the parser.
    const std::string& m_text;
    size_t m_pos = 0;
    int m_line = 1;
};

class Reader : public streamed::Context {
public:
    Reader(TCustomForm* form, const TPublished& published) : m_form(form), m_published(published) {}

    void read(const ObjectNode& root)
    {
        if (lowerCase(root.className) != lowerCase(m_published.ClassName().str()))
            throw EReadError("The form description is of class " + root.className + ", not " +
                             m_published.ClassName().str());
        m_form->Name = root.name;
        setProperties(m_form, root, streamed::FormClass());
        for (const auto& child : root.children)
            readComponent(*child, m_form);
        for (TComponent* component : m_form->Components())
            if (auto* control = dynamic_cast<TControl*>(component))
                control->Loaded();
        // Where every control stands is known now, labels at their text's size.
        labelFieldsByTheLabelBesideThem(m_form);
        for (auto& work : m_afterLoad)
            work();
    }

    std::any Method(const std::string& name) override { return m_published.BindMethod(m_form, name); }
    void AfterLoad(std::function<void()> work) override { m_afterLoad.push_back(std::move(work)); }

private:
    // Creates one component, then its children, depth first. The form is passed to create for
    // every component, however deep it is nested; the parent is only the control it is placed in.
    void readComponent(const ObjectNode& node, TWinControl* parent)
    {
        const streamed::ComponentClass* componentClass = streamed::FindClass(node.className);
        if (!componentClass)
            throw EClassNotFound("Class " + node.className + " not found (form description, line " +
                                 std::to_string(node.line) + ")");
        // Names must be unique in the whole form, not just within one container, because this
        // looks through the form itself.
        if (m_form->FindComponent(node.name))
            throw EReadError("A component named " + node.name + " already exists");
        TComponent* component = componentClass->create(m_form);
        component->Name = node.name;
        // Null for a component that isn't a control; it is then given no parent.
        auto* control = dynamic_cast<TControl*>(component);
        if (control)
            control->SetParent(parent);
        // Done before the properties are set, so the form's field already refers to the component
        // when its setters run. Results other than WrongClass let the reading go on.
        if (m_published.SetField(m_form, node.name, component) == TPublished::FieldResult::WrongClass)
            throw EReadError("The field " + node.name + " of " + m_published.ClassName().str() + " can't hold a " +
                             node.className);
        setProperties(component, node, *componentClass);
        auto* container = dynamic_cast<TWinControl*>(component);
        for (const auto& child : node.children) {
            // Tested inside the loop, so a component that can't hold others is accepted as long as
            // it has no children.
            if (!container)
                throw EReadError(node.name + " can't hold other components");
            readComponent(*child, container);
        }
    }

    void setProperties(TComponent* component, const ObjectNode& node, const streamed::ComponentClass& componentClass)
    {
        for (const auto& property : node.properties) {
            // Looked up in lower case, so Font.Height and font.height find the same setter. The
            // keys of the table must be in lower case for this to work.
            auto setter = componentClass.properties.find(lowerCase(property.name));
            std::string where = "Error reading " + node.name + "." + property.name + " (form description, line " +
                                std::to_string(property.line) + "): ";
            if (setter == componentClass.properties.end())
                throw EReadError(where + "property does not exist");
            // Only InvalidValue is given the object, property and line here; other exceptions from
            // a setter pass through unchanged.
            try {
                setter->second(component, property.value, *this);
            } catch (const streamed::InvalidValue& invalid) {
                throw EReadError(where + invalid.what());
            }
        }
    }

    // The form and the published table are not owned and must outlive the reader.
    TCustomForm* m_form;
    const TPublished& m_published;
    std::vector<std::function<void()>> m_afterLoad;
};

} // namespace

void readFormText(TCustomForm* Form, const TPublished& Published, const std::string& Text)
{
    Parser parser(Text);
    // The tree owns its nodes and copies of their text. It lives until read returns, which covers
    // the work run after loading.
    std::unique_ptr<ObjectNode> root = parser.parseDescription();
    Reader(Form, Published).read(*root);
}

// Finds the description by the form's class name in upper case: a class TMainForm is read from
// :/RCDATA/TMAINFORM. Raises EResNotFound when that resource can't be opened.
void readFormDescription(TCustomForm* Form, const TPublished& Published)
{
    std::string resource = upperCase(Published.ClassName().str());
    QFile file(QString::fromStdString(":/RCDATA/" + resource));
    if (!file.open(QIODevice::ReadOnly))
        throw EResNotFound("Resource " + resource + " not found");
    QByteArray text = file.readAll();
    readFormText(Form, Published, text.toStdString());
}

} // namespace vcl::detail
