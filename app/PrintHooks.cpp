/*
 * Installs two callbacks on CPrintImage, so that print jobs can ask for a destination and report
 * messages without knowing the windows. The dialog hook turns a request into a choice, shows it
 * and writes the answer back only when the result is 1. The message hook shows a string resource
 * in a box, on the main thread whichever thread asked. Both call owner each time they show
 * something, so the parent is the window current at that moment.
 */
#include "app/PrintHooks.h"

#include "controls/PrintDestinationDlg.h"
#include "core/wx/ResourceModule.h"
#include "instruments/wx/InstrumentSettings.h"
#include "printer/print/PrintImage.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

void InstallPrintHooks(std::function<wxWindow*()> owner)
{
    CPrintImage::SetVirtualPrinterOptions(ReadVirtualPrinterOptions());
    CPrintImage::SetDialogHook([owner](PrintDialogRequest& request) {
        // The dialog belongs to the main thread; a job asked elsewhere fails.
        if (!wxIsMainThread())
            return 0;
        PrintDestinationChoice choice;
        std::string why;
        for (const PrintDestination& d : ListCupsDestinations(&why)) {
            // A destination "lp1" with the info "Office" is listed as "Office (lp1)"; when both
            // texts are equal the name stands alone.
            choice.destinations.emplace_back(d.name, d.info == d.name ? d.name : d.info + " (" + d.name + ")");
            // The server's default is preselected only if the request names no destination; a
            // named one is set after the loop.
            if (request.setup.destination.empty() && d.isDefault)
                choice.selected = d.name;
        }
        // Added after the server's destinations, so the dialog has an entry even when the server
        // lists none.
        choice.destinations.emplace_back(kVirtualPrinterName, kVirtualPrinterName);
        if (!request.setup.destination.empty())
            choice.selected = request.setup.destination;
        choice.copies = request.setup.copies;
        choice.pageCount = request.pageCount;
        choice.firstPage = request.firstPage;
        choice.lastPage = request.lastPage;
        const int result = ShowPrintDestinationDialog(owner ? owner() : nullptr, choice);
        if (result != 1)
            return result;
        // Settings of another destination do not carry over.
        if (choice.selected != request.setup.destination)
            request.setup.options.clear();
        request.setup.destination = choice.selected;
        request.setup.copies = choice.copies;
        request.firstPage = choice.firstPage;
        request.lastPage = choice.lastPage;
        // Read again on each confirmed dialog, so the job uses the present settings and not those
        // read at installation.
        CPrintImage::SetVirtualPrinterOptions(ReadVirtualPrinterOptions());
        return 1;
    });
    CPrintImage::SetMessageHook([owner](int id) {
        // Captures by value, because a call queued by a worker runs after this hook has returned.
        auto show = [owner, id] {
            wxMessageBox(LoadStringResource(static_cast<unsigned>(id)), wxTheApp ? wxTheApp->GetAppDisplayName() : "",
                         wxOK | wxICON_EXCLAMATION, owner ? owner() : nullptr);
        };
        // Pages print on a worker: the box is shown by the main thread.
        if (wxIsMainThread())
            show();
        else if (wxTheApp)
            wxTheApp->CallAfter(show);
    });
}
