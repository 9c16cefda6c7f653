// The fixture of every test that meets the device: a fresh host, with its log and trace captured.
#pragma once

#include "host/control.h"
#include "platform/android.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

/// Matches lines of which at least one holds `text`: EXPECT_THAT(errors(), HasLine("no calib")).
inline auto HasLine(const std::string& text)
{
    return testing::Contains(testing::HasSubstr(text));
}

class HostTest : public testing::Test {
protected:
    using Lines = std::vector<std::string>;

    HostTest()
    {
        host::reset();
        host::captureLog();
        host::enableTrace();
    }

    ~HostTest() override
    {
        EXPECT_EQ(host::openTraceSections(), 0) << "trace sections are not balanced";
        host::reset();
    }

    /// The lines since the test began or clearLog() was called; with a tag, only that tag's.
    Lines logged(std::string_view tag = {}) { return linesFrom(ANDROID_LOG_DEBUG, tag); }

    /// Those of logged() that have error priority.
    Lines errors(std::string_view tag = {}) { return linesFrom(ANDROID_LOG_ERROR, tag); }

    void clearLog()
    {
        host::takeLog();
        m_log.clear();
    }

private:
    Lines linesFrom(int lowestPriority, std::string_view tag)
    {
        for (host::LogLine& line : host::takeLog()) {
            m_log.push_back(std::move(line));
        }
        Lines lines;
        for (const host::LogLine& line : m_log) {
            if (line.priority >= lowestPriority && (tag.empty() || line.tag == tag)) {
                lines.push_back(line.text);
            }
        }
        return lines;
    }

    std::vector<host::LogLine> m_log;
};
