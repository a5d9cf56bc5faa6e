/*
 * Builds the instrument menu and the file choosers, and turns what the user picks into calls on
 * the delegate. The static builders encode each choice in the menu item's id: index + 1 for an
 * instrument, firstZoomId + index for a zoom, and fixed ids for the two folder commands.
 * instrumentMenuChosen decodes those ids. Each chooser goes through launch, which keeps one
 * FileChooser alive in chooser and sends its result to a member handler through a weak reference.
 * openChosen also stores the chosen file's folder, which openStart reads the next time.
 */
#include "CInstrumentBrowser.h"

#include "CQSPEditorDelegate.h"

#include <algorithm>

namespace
{
constexpr auto openFlags =
    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr auto folderFlags =
    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
} // namespace

CInstrumentBrowser::CInstrumentBrowser(CQSPEditorDelegate& d, juce::Component& o)
    : delegate(d), owner(o)
{
}

CInstrumentBrowser::~CInstrumentBrowser() = default;

juce::PopupMenu CInstrumentBrowser::instrumentMenu(const juce::Array<juce::File>& files,
                                                   const juce::StringArray& names,
                                                   const juce::String& loadedPath)
{
    // Folders in the order they first occur, compared exactly (two folders whose names differ
    // only in case are two folders on Linux).
    juce::StringArray folders;
    for (const auto& file : files)
        folders.addIfNotAlreadyThere(file.getParentDirectory().getFullPathName(), false);

    // Ids are index + 1 so that 0 stays free for a dismissed menu; instrumentMenuChosen subtracts
    // the 1 again.
    auto addItem = [&](juce::PopupMenu& menu, int index)
    {
        const auto& file = files.getReference(index);
        menu.addItem(index + 1, names[index], true, file.getFullPathName() == loadedPath);
    };

    juce::PopupMenu menu;
    // An empty file list also takes this path and gives an empty menu, which menuWithCommands
    // checks before it adds a separator.
    if (folders.size() <= 1)
    {
        for (int i = 0; i < files.size(); ++i)
            addItem(menu, i);
        return menu;
    }
    for (const auto& folder : folders)
    {
        juce::PopupMenu sub;
        // Every folder rescans the whole list, so files keep their list order inside a sub-menu,
        // and ids stay global indices whichever sub-menu holds them.
        for (int i = 0; i < files.size(); ++i)
            if (files.getReference(i).getParentDirectory().getFullPathName() == folder)
                addItem(sub, i);
        // The title is only the folder's last name, so two folders with the same name in different
        // places show the same title.
        menu.addSubMenu(juce::File(folder).getFileName(), sub);
    }
    return menu;
}

juce::PopupMenu CInstrumentBrowser::menuWithCommands(const juce::Array<juce::File>& files,
                                                     const juce::StringArray& names,
                                                     const juce::String& loadedPath,
                                                     int zoomPercent)
{
    auto menu = instrumentMenu(files, names, loadedPath);
    // Without instruments the menu starts with the zoom sub-menu, not with a separator.
    if (menu.getNumItems() > 0)
        menu.addSeparator();
    juce::PopupMenu zoom;
    // The zoom at index i gets id firstZoomId + i; for example, 150 % is firstZoomId + 2.
    for (std::size_t i = 0; i < zoomPercents.size(); ++i)
        zoom.addItem(firstZoomId + static_cast<int>(i), juce::String(zoomPercents[i]) + " %", true,
                     zoomPercents[i] == zoomPercent);
    menu.addSubMenu("Zoom", zoom);
    menu.addSeparator();
    menu.addItem(chooseFolderId, juce::String::fromUTF8("Choose instrument folder\xe2\x80\xa6"));
    menu.addItem(rescanFolderId, "Rescan instrument folder");
    return menu;
}

bool CInstrumentBrowser::offersZoom(int percent)
{
    return std::find(zoomPercents.begin(), zoomPercents.end(), percent) != zoomPercents.end();
}

juce::File CInstrumentBrowser::openStart(const juce::String& lastFolder, const juce::File& fallback)
{
    // juce::File takes only absolute paths; a setting written by hand may hold anything.
    if (lastFolder.isNotEmpty() && juce::File::isAbsolutePath(lastFolder))
        return juce::File(lastFolder);
    return fallback;
}

void CInstrumentBrowser::showInstrumentMenu()
{
    auto menu = menuWithCommands(delegate.getInstrumentFiles(), delegate.getInstrumentNames(),
                                 delegate.getLoadedPath(), zoomPercent);
    // If the browser is destroyed before the menu answers, the callback finds self null and does
    // nothing.
    juce::WeakReference<CInstrumentBrowser> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&owner).withMousePosition(),
                       [self](int id)
                       {
                           if (self != nullptr)
                               self->instrumentMenuChosen(id);
                       });
}

void CInstrumentBrowser::instrumentMenuChosen(int id)
{
    // Zoom is decoded before the load check, so it works while a load runs. For example,
    // firstZoomId + 3 gives index 3, which is 200 %.
    const int zoom = id - firstZoomId;
    if (zoom >= 0 && zoom < static_cast<int>(zoomPercents.size()))
    {
        if (onZoomChosen)
            onZoomChosen(zoomPercents[static_cast<std::size_t>(zoom)]);
        return;
    }
    if (id <= 0 || delegate.isLoadInProgress())
        return;
    if (id == chooseFolderId)
        chooseInstrumentsFolder();
    else if (id == rescanFolderId)
        delegate.rescanInstrumentFolder();
    else if (id < chooseFolderId)
        delegate.selectInstrument(id - 1, {});
}

void CInstrumentBrowser::openInstrumentFile()
{
    const auto start =
        openStart(delegate.getSetting(loadInstrumentKey), delegate.getPluginFolder());
    launch(std::make_unique<juce::FileChooser>("Open Instrument", start, instrumentPattern, true),
           openFlags, &CInstrumentBrowser::openChosen);
}

void CInstrumentBrowser::openChosen(const juce::File& file)
{
    if (file == juce::File())
        return;
    // Index -1 and a path is the form loadChosen also uses for a file picked outside the list.
    delegate.selectInstrument(-1, file.getFullPathName());
    // Only the folder is kept, so the next openInstrumentFile starts there through openStart.
    delegate.storeSetting(loadInstrumentKey, file.getParentDirectory().getFullPathName());
}

void CInstrumentBrowser::loadInstrumentFile()
{
    // Unlike openInstrumentFile, this always starts in the plug-in folder and stores no setting.
    launch(std::make_unique<juce::FileChooser>("Load Instrument", delegate.getPluginFolder(),
                                               instrumentPattern, true),
           openFlags, &CInstrumentBrowser::loadChosen);
}

void CInstrumentBrowser::loadChosen(const juce::File& file)
{
    if (file != juce::File())
        delegate.selectInstrument(-1, file.getFullPathName());
}

void CInstrumentBrowser::chooseInstrumentsFolder()
{
    launch(std::make_unique<juce::FileChooser>(
               "Locate instrument folder",
               juce::File::getSpecialLocation(juce::File::userHomeDirectory), "*", true),
           folderFlags, &CInstrumentBrowser::folderChosen);
}

void CInstrumentBrowser::folderChosen(const juce::File& folder)
{
    if (folder == juce::File() || !folder.exists())
        return;
    delegate.scanInstrumentFolder(folder.getFullPathName());
}

void CInstrumentBrowser::launch(std::unique_ptr<juce::FileChooser> newChooser, int flags,
                                void (CInstrumentBrowser::*chosen)(const juce::File&))
{
    // Replacing the member destroys any earlier chooser. Holding it here keeps the new one alive
    // until its asynchronous dialog returns.
    chooser = std::move(newChooser);
    juce::WeakReference<CInstrumentBrowser> self(this);
    chooser->launchAsync(flags,
                         [self, chosen](const juce::FileChooser& fc)
                         {
                             if (self != nullptr)
                                 (self.get()->*chosen)(fc.getResult());
                         });
}
