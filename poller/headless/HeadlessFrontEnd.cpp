/*
 * Prints front-end messages, status texts and every Qt log message to standard error, one line
 * each, and keeps the plug-in's last text for one watched meter. PluginTextLog installs LogHandler
 * while it lives and puts the previous handler back when destroyed. Watch sets the prefix that
 * LogHandler looks for and strips. PluginTextLog::Last and HeadlessFrontEnd::PluginText both read
 * the same kept text, g_last.
 */
#include "HeadlessFrontEnd.h"

#include <cstdio>

void PrintLine(const QString& text)
{
    // The text goes out in the locale's 8-bit encoding, not forced to UTF-8.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void HeadlessFrontEnd::ShowMessage(const QString& text, const QString& caption)
{
    PrintLine(caption + QStringLiteral(": ") + text);
}

bool HeadlessFrontEnd::AskYesNo(const QString& text, const QString& caption)
{
    // The question is logged with the answer given, " (нет)", because the answer is always no.
    PrintLine(caption + QStringLiteral(": ") + text + QStringLiteral(" (нет)"));
    return false;
}

void HeadlessFrontEnd::SetStatus(const QString& text) { PrintLine(QStringLiteral("Состояние : ") + text); }

namespace {

// Qt's handler is a plain function: the watched prefix lives beside it.
QString g_prefix;
QString g_last;

void LogHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // An empty prefix (no Watch yet, or after the destructor) keeps nothing. With prefix "Прибор
    // 123: ", the message "Прибор 123: Чтение завершено" keeps "Чтение завершено". Every message
    // is printed, whether it is kept or not.
    if (!g_prefix.isEmpty() && message.startsWith(g_prefix))
        g_last = message.mid(g_prefix.size());
    PrintLine(message);
}

}  // namespace

PluginTextLog::PluginTextLog() : m_previous(qInstallMessageHandler(LogHandler)) {}

PluginTextLog::~PluginTextLog()
{
    // The globals are cleared so a later instance starts with no prefix and no kept text.
    qInstallMessageHandler(m_previous);
    g_prefix.clear();
    g_last.clear();
}

void PluginTextLog::Watch(const QString& serial)
{
    g_prefix = QStringLiteral("Прибор %1: ").arg(serial);
    g_last.clear();
}

QString PluginTextLog::Last() const { return g_last; }

QString HeadlessFrontEnd::PluginText() { return g_last; }
