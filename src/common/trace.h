// Sections for the platform's trace tools, under the camera tag.
#pragma once

namespace zv {

/// Begins a section if the camera tag is on, and tells whether it did.
bool pdTraceBegin(const char* name);

/// Ends the innermost section that pdTraceBegin began.
void pdTraceEnd();

/// A section that lasts as long as its scope.
class TraceSection {
public:
    explicit TraceSection(const char* name, bool wanted = true)
        : m_open(wanted && pdTraceBegin(name))
    {}
    TraceSection(const TraceSection&) = delete;
    TraceSection& operator=(const TraceSection&) = delete;

    ~TraceSection()
    {
        if (m_open) {
            pdTraceEnd();
        }
    }

private:
    bool m_open;
};

} // namespace zv
