<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AppComponentList</name>
    <message numerus="yes">
        <source>Documents folder with %Ln items</source>
        <translation>
            <numerusform>Documents folder with %Ln item</numerusform>
            <numerusform>Documents folder with %Ln items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 on disk · %2 in file sizes · %Ln files</source>
        <translation>
            <numerusform>%1 on disk · %2 in file sizes · %Ln file</numerusform>
            <numerusform>%1 on disk · %2 in file sizes · %Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>At least %1; %Ln folders inside couldn’t be read</source>
        <translation>
            <numerusform>At least %1; %Ln folder inside couldn’t be read</numerusform>
            <numerusform>At least %1; %Ln folders inside couldn’t be read</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>· %Ln items not measured</source>
        <translation>
            <numerusform>· %Ln item not measured</numerusform>
            <numerusform>· %Ln items not measured</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>· %Ln vendor items not linked</source>
        <translation>
            <numerusform>· %Ln vendor item not linked</numerusform>
            <numerusform>· %Ln vendor items not linked</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Remove the app’s data too (%Ln items)</source>
        <translation>
            <numerusform>Remove the app’s data too (%Ln item)</numerusform>
            <numerusform>Remove the app’s data too (%Ln items)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n crash reports</source>
        <translation>
            <numerusform>%n crash report</numerusform>
            <numerusform>%n crash reports</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LeftoversView</name>
    <message numerus="yes">
        <source>Remove %n stale system services?</source>
        <translation>
            <numerusform>Remove %n stale system service?</numerusform>
            <numerusform>Remove %n stale system services?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message numerus="yes">
        <source>· %n items</source>
        <translation>
            <numerusform>· %n item</numerusform>
            <numerusform>· %n items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restored %n Items</source>
        <translation>
            <numerusform>Restored %n Item</numerusform>
            <numerusform>Restored %n Items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Undo %1 (%n items)</source>
        <translation>
            <numerusform>Undo %1 (%n item)</numerusform>
            <numerusform>Undo %1 (%n items)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Move %n items to the Trash?</source>
        <translation>
            <numerusform>Move %n item to the Trash?</numerusform>
            <numerusform>Move %n items to the Trash?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Has %n hard links</source>
        <translation>
            <numerusform>Has %n hard link</numerusform>
            <numerusform>Has %n hard links</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln items</source>
        <translation>
            <numerusform>%Ln item</numerusform>
            <numerusform>%Ln items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> · %Ln items inaccessible</source>
        <translation>
            <numerusform> · %Ln item inaccessible</numerusform>
            <numerusform> · %Ln items inaccessible</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Partial comparison: %Ln items couldn’t be read in these scans. A folder that’s missing from one scan may just have been unreadable, so it’s shown as “not found”, not deleted.</source>
        <translation>
            <numerusform>Partial comparison: %Ln item couldn’t be read in these scans. A folder that’s missing from one scan may just have been unreadable, so it’s shown as “not found”, not deleted.</numerusform>
            <numerusform>Partial comparison: %Ln items couldn’t be read in these scans. A folder that’s missing from one scan may just have been unreadable, so it’s shown as “not found”, not deleted.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minutes ago</source>
        <translation>
            <numerusform>%n minute ago</numerusform>
            <numerusform>%n minutes ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hours ago</source>
        <translation>
            <numerusform>%n hour ago</numerusform>
            <numerusform>%n hours ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>%n day ago</numerusform>
            <numerusform>%n days ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n weeks ago</source>
        <translation>
            <numerusform>%n week ago</numerusform>
            <numerusform>%n weeks ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n months ago</source>
        <translation>
            <numerusform>%n month ago</numerusform>
            <numerusform>%n months ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n years ago</source>
        <translation>
            <numerusform>%n year ago</numerusform>
            <numerusform>%n years ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n copies · %1 each</source>
        <translation>
            <numerusform>%n copy · %1 each</numerusform>
            <numerusform>%n copies · %1 each</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moved %Ln photos (%1) to the Trash. To put them back, close this window and choose Undo, or restore them from the Trash.</source>
        <translation>
            <numerusform>Moved %Ln photo (%1) to the Trash. To put it back, close this window and choose Undo, or restore it from the Trash.</numerusform>
            <numerusform>Moved %Ln photos (%1) to the Trash. To put them back, close this window and choose Undo, or restore them from the Trash.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message numerus="yes">
        <source>Old files: not modified for %n days</source>
        <translation>
            <numerusform>Old files: not modified for %n day</numerusform>
            <numerusform>Old files: not modified for %n days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Downloads clutter: older than %n days</source>
        <translation>
            <numerusform>Downloads clutter: older than %n day</numerusform>
            <numerusform>Downloads clutter: older than %n days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Screenshots: older than %n days</source>
        <translation>
            <numerusform>Screenshots: older than %n day</numerusform>
            <numerusform>Screenshots: older than %n days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Installers: older than %n days</source>
        <translation>
            <numerusform>Installers: older than %n day</numerusform>
            <numerusform>Installers: older than %n days</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UninstallerModel</name>
    <message numerus="yes">
        <source>%n minutes ago</source>
        <translation>
            <numerusform>%n minute ago</numerusform>
            <numerusform>%n minutes ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hours ago</source>
        <translation>
            <numerusform>%n hour ago</numerusform>
            <numerusform>%n hours ago</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UninstallerView</name>
    <message numerus="yes">
        <source>The app and %Ln support items will move to the Trash.</source>
        <translation>
            <numerusform>The app and %Ln support item will move to the Trash.</numerusform>
            <numerusform>The app and %Ln support items will move to the Trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The app and %Ln support items will move to the Trash. You can restore them with Undo or from the Trash.</source>
        <translation>
            <numerusform>The app and %Ln support item will move to the Trash. You can restore them with Undo or from the Trash.</numerusform>
            <numerusform>The app and %Ln support items will move to the Trash. You can restore them with Undo or from the Trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln other items found for this app stay where they are (shared, uncertain or protected).</source>
        <translation>
            <numerusform>%Ln other item found for this app stays where it is (shared, uncertain or protected).</numerusform>
            <numerusform>%Ln other items found for this app stay where they are (shared, uncertain or protected).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items will be stopped and moved to your Trash: %1. The system will ask for an administrator password. If the vendor has an uninstaller, it’s the better choice. To undo, reinstall the app.</source>
        <translation>
            <numerusform>%n item will be stopped and moved to your Trash: %1. The system will ask for an administrator password. If the vendor has an uninstaller, it’s the better choice. To undo, reinstall the app.</numerusform>
            <numerusform>%n items will be stopped and moved to your Trash: %1. The system will ask for an administrator password. If the vendor has an uninstaller, it’s the better choice. To undo, reinstall the app.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n system parts</source>
        <translation>
            <numerusform>%n system part</numerusform>
            <numerusform>%n system parts</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::AppModel</name>
    <message numerus="yes">
        <source>Moved %n items to the Trash</source>
        <translation>
            <numerusform>Moved %n item to the Trash</numerusform>
            <numerusform>Moved %n items to the Trash</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>No file manager could show the %n items. The first, “%1”, is in %2.</source>
        <translation>
            <numerusform>No file manager could show “%1”. It is in %2.</numerusform>
            <numerusform>No file manager could show the %n items. The first, “%1”, is in %2.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n changes can’t be undone from Recovery: their records couldn’t be saved because %1.</source>
        <translation>
            <numerusform>%n change can’t be undone from Recovery: its record couldn’t be saved because %1.</numerusform>
            <numerusform>%n changes can’t be undone from Recovery: their records couldn’t be saved because %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n changes were undone, but their records couldn’t be saved because %1: Recovery may still list them as they were before.</source>
        <translation>
            <numerusform>%n change was undone, but its record couldn’t be saved because %1: Recovery may still list it as it was before.</numerusform>
            <numerusform>%n changes were undone, but their records couldn’t be saved because %1: Recovery may still list them as they were before.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::AutomationQuestion</name>
    <message numerus="yes">
        <source>Organize %Ln Files Already There?</source>
        <translation>
            <numerusform>Organize %Ln File Already There?</numerusform>
            <numerusform>Organize %Ln Files Already There?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files already lie in %1. Rules that run automatically organize them at once when automation is on, and then each file that arrives or changes there. Not Now leaves automation off.</source>
        <translation>
            <numerusform>%Ln file already lies in %1. Rules that run automatically organize it at once when automation is on, and then each file that arrives or changes there. Not Now leaves automation off.</numerusform>
            <numerusform>%Ln files already lie in %1. Rules that run automatically organize them at once when automation is on, and then each file that arrives or changes there. Not Now leaves automation off.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::BasketBar</name>
    <message numerus="yes">
        <source>%n items in basket</source>
        <translation>
            <numerusform>%n item in basket</numerusform>
            <numerusform>%n items in basket</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::CategoryHeader</name>
    <message numerus="yes">
        <source>Remove %n Unavailable Simulators…</source>
        <translation>
            <numerusform>Remove %n Unavailable Simulator…</numerusform>
            <numerusform>Remove %n Unavailable Simulators…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Permanently delete %n unavailable simulators?</source>
        <translation>
            <numerusform>Permanently delete %n unavailable simulator?</numerusform>
            <numerusform>Permanently delete %n unavailable simulators?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::CleanupReviewSheet</name>
    <message numerus="yes">
        <source>Move %n Items to Trash</source>
        <translation>
            <numerusform>Move %n Item to Trash</numerusform>
            <numerusform>Move %n Items to Trash</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln items: %1</source>
        <translation>
            <numerusform>%Ln item: %1</numerusform>
            <numerusform>%Ln items: %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::CloudDeleteSheet</name>
    <message numerus="yes">
        <source>Delete %n Items from %1?</source>
        <translation>
            <numerusform>Delete %n Item from %1?</numerusform>
            <numerusform>Delete %n Items from %1?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Delete %n Items</source>
        <translation>
            <numerusform>Delete %n Item</numerusform>
            <numerusform>Delete %n Items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::CompareLocationsSheet</name>
    <message numerus="yes">
        <source>Checked %Ln files. No byte-identical copies were found across these locations.</source>
        <translation>
            <numerusform>Checked %Ln file. No byte-identical copies were found across these locations.</numerusform>
            <numerusform>Checked %Ln files. No byte-identical copies were found across these locations.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moved %Ln files to the Trash.</source>
        <translation>
            <numerusform>Moved %Ln file to the Trash.</numerusform>
            <numerusform>Moved %Ln files to the Trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Move %Ln Duplicates to the Trash?</source>
        <translation>
            <numerusform>Move %Ln Duplicate to the Trash?</numerusform>
            <numerusform>Move %Ln Duplicates to the Trash?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln groups have no copy in the location you’re keeping. They’re left alone, so a verified copy always stays.</source>
        <translation>
            <numerusform>%Ln group has no copy in the location you’re keeping. It’s left alone, so a verified copy always stays.</numerusform>
            <numerusform>%Ln groups have no copy in the location you’re keeping. They’re left alone, so a verified copy always stays.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Duplicate groups</source>
        <translation>
            <numerusform>Duplicate group</numerusform>
            <numerusform>Duplicate groups</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::DiskAnalyzerView</name>
    <message numerus="yes">
        <source>%n levels</source>
        <translation>
            <numerusform>%n level</numerusform>
            <numerusform>%n levels</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::DuplicateFinderRow</name>
    <message numerus="yes">
        <source>%1 · %Ln sets</source>
        <translation>
            <numerusform>%1 · %Ln set</numerusform>
            <numerusform>%1 · %Ln sets</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::DuplicateFinderView</name>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln file</numerusform>
            <numerusform>%Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files. No byte-identical copies were found.</source>
        <translation>
            <numerusform>Checked %Ln file. No byte-identical copies were found.</numerusform>
            <numerusform>Checked %Ln files. No byte-identical copies were found.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files managed by apps or developer tools skipped</source>
        <translation>
            <numerusform>%Ln file managed by apps or developer tools skipped</numerusform>
            <numerusform>%Ln files managed by apps or developer tools skipped</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files changed during the check and were excluded</source>
        <translation>
            <numerusform>%Ln file changed during the check and was excluded</numerusform>
            <numerusform>%Ln files changed during the check and were excluded</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files couldn’t be read</source>
        <translation>
            <numerusform>%Ln file couldn’t be read</numerusform>
            <numerusform>%Ln files couldn’t be read</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln cloud-only files skipped</source>
        <translation>
            <numerusform>%Ln cloud-only file skipped</numerusform>
            <numerusform>%Ln cloud-only files skipped</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Duplicate groups</source>
        <translation>
            <numerusform>Duplicate group</numerusform>
            <numerusform>Duplicate groups</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Extra copies</source>
        <translation>
            <numerusform>Extra copy</numerusform>
            <numerusform>Extra copies</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::DuplicateGroupDelegate</name>
    <message numerus="yes">
        <source>%n copies · %1 each</source>
        <translation>
            <numerusform>%n copy · %1 each</numerusform>
            <numerusform>%n copies · %1 each</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::DuplicateGroupDetail</name>
    <message numerus="yes">
        <source>%Ln additional hard links share storage with these files and were not counted.</source>
        <translation>
            <numerusform>%Ln additional hard link shares storage with these files and was not counted.</numerusform>
            <numerusform>%Ln additional hard links share storage with these files and were not counted.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n identical copies · %1 each</source>
        <translation>
            <numerusform>%n identical copy · %1 each</numerusform>
            <numerusform>%n identical copies · %1 each</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::DuplicateGroupListModel</name>
    <message numerus="yes">
        <source>%1, %n copies, %2 each, %3</source>
        <translation>
            <numerusform>%1, %n copy, %2 each, %3</numerusform>
            <numerusform>%1, %n copies, %2 each, %3</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::DuplicateOptionsControls</name>
    <message numerus="yes">
        <source>%n types</source>
        <translation>
            <numerusform>%n type</numerusform>
            <numerusform>%n types</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::DuplicateReviewSheet</name>
    <message numerus="yes">
        <source>Move %Ln Duplicates to the Trash?</source>
        <translation>
            <numerusform>Move %Ln Duplicate to the Trash?</numerusform>
            <numerusform>Move %Ln Duplicates to the Trash?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln items are in %1. Removing them may also remove them from your other devices.</source>
        <translation>
            <numerusform>%Ln item is in %1. Removing it may also remove it from your other devices.</numerusform>
            <numerusform>%Ln items are in %1. Removing them may also remove them from your other devices.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln selected files are not in your personal folders. Apps or developer tools may rely on them, even though a copy exists elsewhere.</source>
        <translation>
            <numerusform>%Ln selected file is not in your personal folders. Apps or developer tools may rely on it, even though a copy exists elsewhere.</numerusform>
            <numerusform>%Ln selected files are not in your personal folders. Apps or developer tools may rely on them, even though a copy exists elsewhere.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::DuplicateSummaryCard</name>
    <message numerus="yes">
        <source>Groups</source>
        <translation>
            <numerusform>Group</numerusform>
            <numerusform>Groups</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Extra copies</source>
        <translation>
            <numerusform>Extra copy</numerusform>
            <numerusform>Extra copies</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::FileInfoSheet</name>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln file</numerusform>
            <numerusform>%Ln files</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::InspectorView</name>
    <message numerus="yes">
        <source>%Ln items</source>
        <translation>
            <numerusform>%Ln item</numerusform>
            <numerusform>%Ln items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::ItemTransfer</name>
    <message numerus="yes">
        <source>Choose where to copy %n items.</source>
        <translation>
            <numerusform>Choose where to copy %n item.</numerusform>
            <numerusform>Choose where to copy %n items.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Choose where to move %n items.</source>
        <translation>
            <numerusform>Choose where to move %n item.</numerusform>
            <numerusform>Choose where to move %n items.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::LegendRow</name>
    <message numerus="yes">
        <source>%1: %2, %3, %Ln items. Click to see them.</source>
        <translation>
            <numerusform>%1: %2, %3, %Ln item. Click to see it.</numerusform>
            <numerusform>%1: %2, %3, %Ln items. Click to see them.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::OrganizerModel</name>
    <message numerus="yes">
        <source>: organized %Ln files, skipped %1</source>
        <translation>
            <numerusform>: organized %Ln file, skipped %1</numerusform>
            <numerusform>: organized %Ln files, skipped %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>All %Ln rules that are on</source>
        <translation>
            <numerusform>The %Ln rule that is on</numerusform>
            <numerusform>All %Ln rules that are on</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n rules</source>
        <translation>
            <numerusform>%n rule</numerusform>
            <numerusform>%n rules</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::OrganizerView</name>
    <message numerus="yes">
        <source>Organize %Ln files?</source>
        <translation>
            <numerusform>Organize %Ln file?</numerusform>
            <numerusform>Organize %Ln files?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files already in %1 match “%2”. Running automatically, the rule organizes them at once, and then each file that arrives or changes there.</source>
        <translation>
            <numerusform>%Ln file already in %1 matches “%2”. Running automatically, the rule organizes it at once, and then each file that arrives or changes there.</numerusform>
            <numerusform>%Ln files already in %1 match “%2”. Running automatically, the rule organizes them at once, and then each file that arrives or changes there.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Organize %Ln Files Already There?</source>
        <translation>
            <numerusform>Organize %Ln File Already There?</numerusform>
            <numerusform>Organize %Ln Files Already There?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files already in %1 would be organized by the rules that run automatically there, as the rule list now stands. Not Now leaves them where they are; files that arrive or change there are still organized.</source>
        <translation>
            <numerusform>%Ln file already in %1 would be organized by the rules that run automatically there, as the rule list now stands. Not Now leaves it where it is; files that arrive or change there are still organized.</numerusform>
            <numerusform>%Ln files already in %1 would be organized by the rules that run automatically there, as the rule list now stands. Not Now leaves them where they are; files that arrive or change there are still organized.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::PlanView</name>
    <message numerus="yes">
        <source>%Ln files examined</source>
        <translation>
            <numerusform>%Ln file examined</numerusform>
            <numerusform>%Ln files examined</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Organized %Ln files</source>
        <translation>
            <numerusform>Organized %Ln file</numerusform>
            <numerusform>Organized %Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>, created %Ln folders</source>
        <translation>
            <numerusform>, created %Ln folder</numerusform>
            <numerusform>, created %Ln folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Organizing %1 of %Ln files…</source>
        <translation>
            <numerusform>Organizing %1 of %Ln file…</numerusform>
            <numerusform>Organizing %1 of %Ln files…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>All %Ln matching files are already in place. Nothing to do.</source>
        <translation>
            <numerusform>The matching file is already in place. Nothing to do.</numerusform>
            <numerusform>All %Ln matching files are already in place. Nothing to do.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>None of the %Ln matching files needs organizing now. Skipped shows why.</source>
        <translation>
            <numerusform>The matching file needs no organizing now. Skipped shows why.</numerusform>
            <numerusform>None of the %Ln matching files needs organizing now. Skipped shows why.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::RecoveryView</name>
    <message numerus="yes">
        <source>Restore %n Items…</source>
        <translation>
            <numerusform>Restore %n Item…</numerusform>
            <numerusform>Restore %n Items…</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::RestorePreviewSheet</name>
    <message numerus="yes">
        <source>Restore %n Items?</source>
        <translation>
            <numerusform>Restore %n Item?</numerusform>
            <numerusform>Restore %n Items?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Put back %n items under a new name where the original name is taken</source>
        <translation>
            <numerusform>Put back %n item under a new name where the original name is taken</numerusform>
            <numerusform>Put back %n items under a new name where the original name is taken</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::ScanFreshnessBanner</name>
    <message numerus="yes">
        <source>Files changed in %n folders since this scan.</source>
        <translation>
            <numerusform>Files changed in %n folder since this scan.</numerusform>
            <numerusform>Files changed in %n folders since this scan.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Changes in %n folders aren’t followed, “%1” among them: the system’s limit of watched folders is reached. Raise fs.inotify.max_user_watches to follow them.</source>
        <translation>
            <numerusform>Changes in %n folder aren’t followed, “%1” among them: the system’s limit of watched folders is reached. Raise fs.inotify.max_user_watches to follow them.</numerusform>
            <numerusform>Changes in %n folders aren’t followed, “%1” among them: the system’s limit of watched folders is reached. Raise fs.inotify.max_user_watches to follow them.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::ScanProgressView</name>
    <message numerus="yes">
        <source>%Ln items</source>
        <translation>
            <numerusform>%Ln item</numerusform>
            <numerusform>%Ln items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln folders</source>
        <translation>
            <numerusform>%Ln folder</numerusform>
            <numerusform>%Ln folders</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::SelectionDetail</name>
    <message numerus="yes">
        <source>%n items selected</source>
        <translation>
            <numerusform>%n item selected</numerusform>
            <numerusform>%n items selected</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln file</numerusform>
            <numerusform>%Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln folders</source>
        <translation>
            <numerusform>%Ln folder</numerusform>
            <numerusform>%Ln folders</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::SimilarPhotosModel</name>
    <message numerus="yes">
        <source>In %Ln groups, the photos you chose to keep are missing or changed since the scan, so nothing in those groups was moved to the Trash. Scan again to review them.</source>
        <translation>
            <numerusform>In %Ln group, the photos you chose to keep are missing or changed since the scan, so nothing in that group was moved to the Trash. Scan again to review it.</numerusform>
            <numerusform>In %Ln groups, the photos you chose to keep are missing or changed since the scan, so nothing in those groups was moved to the Trash. Scan again to review them.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::SimilarPhotosSheet</name>
    <message numerus="yes">
        <source>Move %Ln photos to the Trash?</source>
        <translation>
            <numerusform>Move %Ln photo to the Trash?</numerusform>
            <numerusform>Move %Ln photos to the Trash?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Comparing %1 of %Ln photos…</source>
        <translation>
            <numerusform>Comparing %1 of %Ln photo…</numerusform>
            <numerusform>Comparing %1 of %Ln photos…</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::SunburstView</name>
    <message numerus="yes">
        <source>%Ln smaller items</source>
        <translation>
            <numerusform>%Ln smaller item</numerusform>
            <numerusform>%Ln smaller items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::TreemapView</name>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln file</numerusform>
            <numerusform>%Ln files</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::TypeDetail</name>
    <message numerus="yes">
        <source>%1 · %2 of scanned space · %Ln items</source>
        <translation>
            <numerusform>%1 · %2 of scanned space · %Ln item</numerusform>
            <numerusform>%1 · %2 of scanned space · %Ln items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stellwick::VolumeHistoryCard</name>
    <message numerus="yes">
        <source>At the current rate this volume fills in about %Ln days.</source>
        <translation>
            <numerusform>At the current rate this volume fills in about %Ln day.</numerusform>
            <numerusform>At the current rate this volume fills in about %Ln days.</numerusform>
        </translation>
    </message>
</context>
</TS>
