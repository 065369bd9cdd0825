#pragma once
// A reading page of the program whose simulated scanning reader stays
// within the test's reach: the reader waits for the test to lay a printed
// page on it (UserScansPage) instead of doing so by itself.
#include "instruments/InstrumentIds.h"
#include "instruments/sim/RovakSimulator.h"
#include "instruments/sim/SimulatedUsbInstruments.h"
#include "instruments/wx/InstrumentSettings.h"
#include "printer/reading/ReadPatchesDlg.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

template <class Base>
class CScannerReadingPage : public Base
{
public:
    using Base::Base;
    CRovakSimulator* Reader()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_usb ? dynamic_cast<CRovakSimulator*>(SimulatedUsbInstrumentOf(m_usb)) : nullptr;
    }
    // Page layouts the reader has stored.
    int Uploads()
    {
        CRovakSimulator* reader = Reader();
        if (!reader)
            return 0;
        const auto commands = reader->Commands();
        return static_cast<int>(std::count(commands.begin(), commands.end(), "ST"));
    }
    // Drivers made so far (a run makes one, with a reader of its own).
    int Connections()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_connections;
    }
    using Base::m_pChart;
    std::shared_ptr<const IPrintedSheet> Printed()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_printed;
    }

protected:
    std::shared_ptr<const IPrintedSheet> OpenPrintedSheet(const InstrumentConfig& config) override
    {
        auto printed = Base::OpenPrintedSheet(config);
        std::lock_guard<std::mutex> guard(m_lock);
        m_config = config;
        m_printed = printed;
        return printed;
    }
    std::unique_ptr<CSpectroPhotometer> CreateInstrument(int id, int port) override
    {
        InstrumentServices services =
            MakeInstrumentServices(m_config, id, &this->Prompts(), m_printed, this->m_pChart);
        if (auto* reader = dynamic_cast<CRovakSimulator*>(SimulatedUsbInstrumentOf(services.usb)))
            reader->ChangeOptions([](RovakSimOptions& o) { o.autoScanDelay = std::chrono::milliseconds(-1); });
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_usb = services.usb;
            ++m_connections;
        }
        return CreateSpectroPhotometer(id, port, services);
    }

private:
    std::mutex m_lock;
    InstrumentConfig m_config;
    std::shared_ptr<const IPrintedSheet> m_printed;
    std::shared_ptr<IUsbTransport> m_usb;
    int m_connections = 0;
};
