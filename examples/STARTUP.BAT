@ECHO OFF
REM STARTUP.BAT: KORVEL in a DOS window of DESQview, recipe by recipe.
REM Run it from the folder that holds KORVEL.COM and the example files.

REM Only the first window that runs this goes on: it names its mailbox
REM STARTUP. A second one is refused (the name exists) with ERRORLEVEL 1.
KORVEL /Q /NOTIF=STARTUP NAME STARTUP
IF ERRORLEVEL 1 GOTO DONE

REM Open the word processor, wait two seconds (20 tenths), open the
REM spreadsheet and hide it; then the text editor after half a second.
REM This line has no /Q, so KORVEL's banner (name and version) shows once.
REM Every other line has /Q: no banner again, and KORVEL's own errors are
REM lines in this window instead of DESQview error windows. OPEN's missing
REM files, and those of a menu's entries, come in an error window all the
REM same, which waits for a key.
KORVEL OPEN WP 20 SC H 5 EDIT

REM Two tones, only while a window named BACKUP runs (its batch file said
REM KORVEL NAME BACKUP); without one, KORVEL says so and does nothing.
KORVEL /Q /ONLYIF=BACKUP BEEP 440 5 880 5

REM Start the editor in C:\LETTERS with LETTER.TXT; a directory given
REM here replaces the record's directory and its parameters. Without
REM EDIT.DVP, KORVEL says "EDIT.DVP not found." and sets ERRORLEVEL 1.
KORVEL /Q START EDIT C:\LETTERS LETTER.TXT
IF ERRORLEVEL 1 ECHO The editor was not started.

REM The Start form: change the word processor's directory and parameters,
REM then F1 runs it, F3 saves them and runs it, Esc gives up.
KORVEL /Q START WP-PIF
IF ERRORLEVEL 44 GOTO ABORTED
IF ERRORLEVEL 1 GOTO MENU
GOTO DONE

:MENU
REM Esc in the form: choose from the menu instead. The menu fits this
REM window to its list (at row 1, column 53) and leaves it so: RESIZE
REM gives it back its size, here 25 rows by 80 columns at the top left.
KORVEL /Q MENU MAIN
KORVEL /Q RESIZE 0 0 25 80
GOTO DONE

:ABORTED
ECHO The Start form was left with Ctrl-Q Q and Y: ERRORLEVEL 44.

:DONE
