use crate::jobserver::*;

#[test]
fn the_jobserver_is_the_last_one_makeflags_names() {
    use Address::{Fifo, Named, Pipe};
    // MAKEFLAGS (or CARGO_MAKEFLAGS), the jobserver it names
    let cases: &[(&str, Option<Address>)] = &[
        // cargo's: both options, the same pipe.
        (
            "-j --jobserver-fds=3,4 --jobserver-auth=3,4",
            Some(Pipe(3, 4)),
        ),
        ("--jobserver-fds=7,8", Some(Pipe(7, 8))),
        // make's, after its one-letter flags.
        ("kj --jobserver-auth=11,12 -- VAR=x", Some(Pipe(11, 12))),
        (
            "-j8 --jobserver-auth=fifo:/tmp/GMfifo42",
            Some(Fifo("/tmp/GMfifo42")),
        ),
        // The last one wins.
        (
            "--jobserver-auth=fifo:/tmp/a --jobserver-auth=5,6",
            Some(Pipe(5, 6)),
        ),
        (
            "--jobserver-auth=5,6 --jobserver-fds=fifo:/tmp/b",
            Some(Fifo("/tmp/b")),
        ),
        // Windows: a semaphore's name; anything that is no pipe is a name
        // (that Unix cannot reach).
        (
            "-j --jobserver-auth=__rust_jobserver_semaphore_3125",
            Some(Named("__rust_jobserver_semaphore_3125")),
        ),
        ("--jobserver-auth=-2,-2", Some(Named("-2,-2"))),
        ("--jobserver-auth=3,", Some(Named("3,"))),
        ("--jobserver-auth=3", Some(Named("3"))),
        // No jobserver.
        ("", None),
        ("-j4", None),
        ("--jobserver-auth=", None),
        ("--jobserver-auth=fifo:", None),
        ("-- --jobserver=3,4", None),
    ];
    for &(makeflags, expected) in cases {
        assert_eq!(address(makeflags), expected, "{makeflags:?}");
    }
    assert_eq!(VARS, ["CARGO_MAKEFLAGS", "MAKEFLAGS", "MFLAGS"]);
}

#[cfg(unix)]
#[test]
fn only_a_pipe_is_a_jobserver_and_its_tokens_go_back() {
    let dir = std::env::temp_dir().join(format!("quillet-jobserver-{}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    let file = dir.join("file");
    std::fs::write(&file, "x").unwrap();
    let fifo = dir.join("fifo");
    let _ = std::fs::remove_file(&fifo);
    let made = std::process::Command::new("mkfifo")
        .arg(&fifo)
        .status()
        .unwrap();
    assert!(made.success());
    let leak = |path: &std::path::Path| -> &'static str {
        Box::leak(path.to_str().unwrap().to_string().into_boxed_str())
    };

    // Descriptors nothing holds (cargo closed them), a file that is no
    // pipe, a path that is none, a name: none is a jobserver.
    assert!(connect(Address::Pipe(900_001, 900_002)).is_none());
    assert!(connect(Address::Fifo(leak(&file))).is_none());
    assert!(connect(Address::Fifo(leak(&dir.join("missing")))).is_none());
    assert!(connect(Address::Named("__rust_jobserver_semaphore_1")).is_none());

    // A named pipe with no token: none comes; one given back comes again.
    let jobserver = connect(Address::Fifo(leak(&fifo))).expect("a fifo is a jobserver");
    assert_eq!(jobserver.acquire(0), None);
    jobserver.release(b'+');
    assert_eq!(jobserver.acquire(10), Some(b'+'));
    assert_eq!(jobserver.acquire(0), None);
    std::fs::remove_dir_all(&dir).unwrap();
}
