"""Links another program of the same user may plant at the staging folder's names, each leading outside it. The
bridge must never follow one: the Linux stand-in clears them and installs; the Win32 filling, under Wine, which
shows a link as what it leads to, refuses a link at the folder's name as taken and moves a folder holding one
aside unchanged. Planted by tests/bridge/test_bridge.py and by
tests/wine/checks.py, each of which says what its machine answers."""

INSTALLER = "Quillmark installer.exe"


def outside_folder(folder):
    """`folder`, made with files of the user's own, for the links to lead to."""
    (folder / "photos").mkdir(parents=True, exist_ok=True)
    (folder / "keep.txt").write_bytes(b"the user's own file")
    (folder / "photos" / "a.jpg").write_bytes(b"jpeg")
    return folder


def snapshot(folder):
    """Every entry under `folder` with its bytes (None for folders), links not followed."""
    return {str(p.relative_to(folder)): None if p.is_dir() else p.read_bytes() for p in sorted(folder.rglob("*"))}


def link_cases(outside):
    """(what, plant) for each case: plant(folder) lays the entries out at the staging folder's name."""

    def folder_with(name, target):
        def plant(folder):
            folder.mkdir()
            (folder / INSTALLER).write_bytes(b"old")
            (folder / name).unlink(missing_ok=True)
            (folder / name).symlink_to(target)
        return plant

    return [("a link to a folder outside at the folder's name", lambda folder: folder.symlink_to(outside)),
            ("a link to a file outside at the installer's name", folder_with(INSTALLER, outside / "keep.txt")),
            ("a link to a folder outside at the installer's name", folder_with(INSTALLER, outside)),
            ("a link to a folder outside beside the installer", folder_with("data", outside / "photos"))]
