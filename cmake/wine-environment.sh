# The environment of every Wine run of the tests, sourced by the scripts that
# start Wine (cmake/run-under-wine.sh, scripts/test-windows.sh,
# tests/e2e-windows/*.sh) after they have set WINEPREFIX.
#
# - No debug channels: Wine's fixme lines would fill the tests' output.
# - mscoree and mshtml off: no Mono or Gecko installer prompts; the tests
#   need neither.
# - winemenubuilder.exe off: Wine's menu builder turns every Start-menu
#   shortcut and file association of the prefix into .desktop, .menu, icon
#   and MIME files in the user's XDG folders (~/.local/share/applications,
#   ~/.config/menus, ...). A test's prefix is a scratch copy that is deleted
#   afterwards, so those entries would be left pointing at nothing.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
