@ECHO OFF
REM STARTUP.BAT: KORVEL in a DOS window of DESQview, recipe by recipe.
REM Run it from the folder that holds KORVEL.COM and the example files.

REM Only the first window that runs this goes on: it names its mailbox
REM STARTUP. A second one is refused (the name exists) with ERRORLEVEL 1.
KORVEL /Q /NOTIF=STARTUP NAME STARTUP
IF ERRORLEVEL 1 GOTO DONE

REM Open the word processor, wait two seconds (20 tenths), open the
REM spreadsheet and hide it; then the text editor after half a second.
KORVEL OPEN WP 20 SC H 5 EDIT

REM Two tones, only while a window named BACKUP runs (its batch file said
REM KORVEL NAME BACKUP); without one, KORVEL says so and does nothing.
KORVEL /Q /ONLYIF=BACKUP BEEP 440 5 880 5

REM Start the editor in C:\LETTERS with LETTER.TXT; a directory given
REM here replaces the record's directory and its parameters.
KORVEL START EDIT C:\LETTERS LETTER.TXT

REM The Start form: change the word processor's directory and parameters,
REM then F1 runs it, F3 saves them and runs it, Esc gives up.
KORVEL START WP-PIF
IF ERRORLEVEL 44 GOTO ABORTED
IF ERRORLEVEL 1 GOTO MENU
GOTO DONE

:MENU
REM Esc in the form: choose from the menu instead.
KORVEL MENU MAIN
GOTO DONE

:ABORTED
ECHO The Start form was left with Ctrl-Q Q and Y: ERRORLEVEL 44.

:DONE
