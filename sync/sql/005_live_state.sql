-- What every line is doing now: one row per line, overwritten by its k6_sync whenever the
-- line's live state changes. Not history: runs, counts and pictures still arrive as rows of
-- their own. Every write takes the next event id, so a reader that remembers the last id it
-- saw can ask for every line changed since; every write notifies channel k6_live with the
-- line's name only.

CREATE SEQUENCE k6_store.live_event_seq;

CREATE TABLE k6_store.live_line (
    line_id integer PRIMARY KEY REFERENCES k6_store.line,
    state jsonb NOT NULL,            -- the line's live state as its file held it
    line_clock timestamp NOT NULL,   -- the line's own clock when it wrote the state
    received_at timestamptz NOT NULL, -- the database's clock when the state arrived
    event_id bigint NOT NULL
);
CREATE INDEX live_line_event ON k6_store.live_line (event_id);
ALTER TABLE k6_store.live_line ENABLE ROW LEVEL SECURITY;

-- A line role writes its own row only, through this function: it may neither update nor
-- delete, and the row's times and event id are the database's to give.
CREATE FUNCTION k6_store.put_live_state(p_state jsonb, p_line_clock timestamp)
RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    own integer := (SELECT lr.line_id FROM k6_store.line_roles lr
                    WHERE lr.role_name = session_user);
    id bigint := nextval('k6_store.live_event_seq');
BEGIN
    IF own IS NULL THEN
        RAISE EXCEPTION 'the login % feeds no line of this database', session_user;
    END IF;
    INSERT INTO k6_store.live_line AS l (line_id, state, line_clock, received_at, event_id)
    VALUES (own, p_state, p_line_clock, clock_timestamp(), id)
    ON CONFLICT (line_id) DO UPDATE
        SET state = excluded.state, line_clock = excluded.line_clock,
            received_at = excluded.received_at, event_id = excluded.event_id;
    PERFORM pg_notify('k6_live', (SELECT name FROM k6_store.line WHERE line_id = own));
    RETURN id;
END $$;

REVOKE ALL ON FUNCTION k6_store.put_live_state(jsonb, timestamp) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION k6_store.put_live_state(jsonb, timestamp) TO k6_line;

CREATE VIEW k6.live AS
SELECT l.name AS line, v.state, v.line_clock, v.received_at, v.event_id, l.line_id
FROM k6_store.live_line v
JOIN k6_store.line l ON l.line_id = v.line_id;
GRANT SELECT ON k6.live TO k6_reader;
