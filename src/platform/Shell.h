#pragma once
// Opens a web page or a document with the desktop's default handler.
#include <string>

namespace varnel {

class IShell
{
public:
    virtual ~IShell() = default;
    virtual bool OpenUrl(const std::string& url) = 0;
};

class HeadlessShell : public IShell
{
public:
    bool OpenUrl(const std::string& url) override
    {
        m_strLastUrl = url;
        return true;
    }
    std::string m_strLastUrl;
};

} // namespace varnel
