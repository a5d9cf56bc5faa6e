#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class CQSPEditorDelegate;

// The editor's ways to pick an instrument: a menu of the instruments found in the instrument
// folders (which also offers the panel's zoom and choosing or rescanning the folder), a chooser
// that remembers where it was last used, a chooser that starts in the plug-in's own folder, and a
// folder chooser when no instrument was found. Every way ends in the processor's selectInstrument
// (or, for a folder, its scan), which loads in the background; the processor is reached through
// CQSPEditorDelegate.
//
// Message thread. Menus and choosers are JUCE's asynchronous ones; their results arrive later on
// the message thread and are dropped when the browser has gone by then.
class CInstrumentBrowser
{
public:
    static constexpr const char* loadInstrumentKey = "load instrument"; // setting: last folder
    static constexpr const char* instrumentPattern = "*.qse";
    // The commands after the instruments in the menu; far above any instrument's id.
    static constexpr int chooseFolderId = 1 << 24, rescanFolderId = chooseFolderId + 1,
                         firstZoomId = chooseFolderId + 16;
    // The panel's zooms the menu offers, in percent; the first is the panel's own size.
    static constexpr std::array<int, 4> zoomPercents{100, 125, 150, 200};
    static bool offersZoom(int percent);

    CInstrumentBrowser(CQSPEditorDelegate& delegate, juce::Component& owner);
    ~CInstrumentBrowser();

    // The instrument menu: flat when every file is in one folder, otherwise one sub-menu per
    // folder (in the order folders first occur) titled with the folder's own name. The item of
    // files[i] has id i + 1 and the text names[i]; the loaded one is ticked.
    static juce::PopupMenu instrumentMenu(const juce::Array<juce::File>& files,
                                          const juce::StringArray& names,
                                          const juce::String& loadedPath);
    // The menu the instrument name shows: instrumentMenu, then a "Zoom" sub-menu with
    // zoomPercent ticked, then "Choose instrument folder…" and "Rescan instrument folder".
    static juce::PopupMenu menuWithCommands(const juce::Array<juce::File>& files,
                                            const juce::StringArray& names,
                                            const juce::String& loadedPath, int zoomPercent);
    // Where "Open Instrument" starts: the folder it last chose from, else fallback (the
    // plug-in's folder).
    static juce::File openStart(const juce::String& lastFolder, const juce::File& fallback);

    void showInstrumentMenu();
    void openInstrumentFile();
    void loadInstrumentFile();
    void chooseInstrumentsFolder();

    // The panel's zoom as the menu shows it, and what a zoom chosen there does.
    int zoomPercent = zoomPercents[0];
    std::function<void(int percent)> onZoomChosen;

    // What happens with a result (also what tests drive, without a dialog). A menu id of 0 is a
    // dismissed menu; an empty file a cancelled chooser. The instruments and the folder commands
    // wait while a load runs; a zoom does not.
    void instrumentMenuChosen(int id);
    void openChosen(const juce::File& file);
    void loadChosen(const juce::File& file);
    void folderChosen(const juce::File& folder);

private:
    void launch(std::unique_ptr<juce::FileChooser> newChooser, int flags,
                void (CInstrumentBrowser::*chosen)(const juce::File&));

    CQSPEditorDelegate& delegate;
    juce::Component& owner;
    // The chooser on screen; it must outlive its asynchronous dialog.
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CInstrumentBrowser)
};
