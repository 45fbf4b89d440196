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
</TS>
