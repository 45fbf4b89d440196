<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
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
</context>
<context>
    <name>stellwick::AppDiskExplorerHost</name>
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
    <name>stellwick::CleanupReviewSheet</name>
    <message numerus="yes">
        <source>Move %n Items to Trash</source>
        <translation>
            <numerusform>Move %n Item to Trash</numerusform>
            <numerusform>Move %n Items to Trash</numerusform>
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
</TS>
