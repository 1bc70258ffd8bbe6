#pragma once
// Qt implementations of the small platform services: run on the GUI thread, settings, opening URLs.
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/UiThread.h"

#include <QObject>
#include <QSettings>

namespace varnel::app {

// Queues work onto the GUI thread's event loop (never waits).
class QtUiThread : public IUiThread
{
public:
    void Post(std::function<void()> fn) override;
};

// QSettings under our organisation and application names.
class QtSettingsStore : public ISettingsStore
{
public:
    int GetInt(const std::string& key, int fallback) const override;
    void SetInt(const std::string& key, int value) override;

private:
    mutable QSettings m_settings;
};

// Opens web pages, mail addresses and local documents with the desktop's default handler.
class QtShell : public IShell
{
public:
    bool OpenUrl(const std::string& url) override;
};

} // namespace varnel::app
